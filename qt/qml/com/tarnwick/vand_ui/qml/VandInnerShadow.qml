import QtQuick
// Qualified: the module's own listing names VandBlurKernels a singleton.
import com.tarnwick.vand_ui as Vand

// The graphical effects' InnerShadow (spread 0), drawn the same way: the
// shadow of the source's outside, blurred across then down, laid inside the
// source. Its shaders are compiled with the module; its blur pass comes from
// VandBlurKernels, shared by every shadow of the same radius and samples.
Item {
    id: root

    property Item source
    property real radius: 0
    property int samples: 0
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property bool cached: false

    readonly property int maximumRadius: samples * 0.5
    readonly property url blurShader: Vand.VandBlurKernels.innerShadowBlur(radius, maximumRadius)

    // One pass of the blur of `radius` over 2 * maximumRadius taps,
    // pixelStep being one pixel of the pass's size in its direction.
    component BlurPass: Item {
        id: pass

        property Item source
        property vector2d pixelStep
        property real radius
        property int maximumRadius
        property url shader

        ShaderEffectSource {
            id: passSource
            sourceItem: pass.source
        }

        ShaderEffect {
            anchors.fill: parent
            property variant source: passSource
            property vector2d pixelStep: pass.pixelStep
            property real radius: pass.radius
            property real taps: pass.maximumRadius * 2
            property real deviation: Math.max(0.1, (pass.radius + 1) / 3.3333)
            fragmentShader: pass.shader
        }
    }

    // The textures of the source and of each pass, as the graphical effects
    // take them from an item that is not a texture of its own.
    ShaderEffectSource {
        id: sourceTexture
        sourceItem: root.source
    }

    ShaderEffectSource {
        anchors.fill: composite
        visible: root.cached
        smooth: true
        sourceItem: composite
        live: true
        hideSource: visible
    }

    ShaderEffect {
        id: outside
        anchors.fill: parent
        property variant original: sourceTexture
        property color color: root.color
        property real horizontalOffset: root.horizontalOffset / root.width
        property real verticalOffset: root.verticalOffset / root.height
        visible: false
        fragmentShader: Qt.resolvedUrl("../shaders/innershadow_outside.frag.qsb")
    }

    BlurPass {
        id: down
        anchors.fill: parent
        source: across
        pixelStep: Qt.vector2d(0, 1.0 / parent.height)
        radius: root.radius
        maximumRadius: root.maximumRadius
        shader: root.blurShader
        visible: false
    }

    BlurPass {
        id: across
        anchors.fill: parent
        source: outside
        pixelStep: Qt.vector2d(1.0 / parent.width, 0)
        radius: root.radius
        maximumRadius: root.maximumRadius
        shader: root.blurShader
        visible: false
    }

    ShaderEffectSource {
        id: blurred
        sourceItem: down
        live: true
        smooth: true
    }

    ShaderEffect {
        id: composite
        anchors.fill: parent
        property variant original: sourceTexture
        property variant shadow: blurred
        property real spread: 1.0
        property color color: root.color
        fragmentShader: Qt.resolvedUrl("../shaders/innershadow_composite.frag.qsb")
    }
}
