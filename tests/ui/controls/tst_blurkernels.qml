import QtQuick
import QtTest
import com.tarnwick.vand_ui

// Which blur pass a shadow draws with. Their pixels are compared with Qt's own
// effects in tst_shadowpixels (under Xvfb: the offscreen platform draws no
// shader effects).
Item {
    id: top
    width: 200
    height: 60

    Rectangle {
        id: caster
        width: 40
        height: 20
        color: "green"
    }

    VandInnerShadow {
        id: glowA
        anchors.fill: caster
        source: caster
        color: "yellow"
        radius: 22
        samples: 32
    }

    VandInnerShadow {
        id: glowB
        x: 100
        width: 40
        height: 20
        source: caster
        radius: 22
        samples: 32
    }

    VandDropShadow {
        id: dropA
        anchors.fill: caster
        source: caster
        radius: 8
        samples: 16
        transparentBorder: true
    }

    VandDropShadow {
        id: dropB
        x: 100
        width: 40
        height: 20
        source: caster
        radius: 8
        samples: 16
    }

    VandDropShadow {
        id: dropWide
        anchors.fill: caster
        source: caster
        radius: 18
        samples: 34
    }

    TestCase {
        name: "VandBlurKernels"
        when: windowShown

        readonly property url anyDropPass: VandBlurKernels.dropShadowBlur(3, 3)
        readonly property url anyInnerPass: VandBlurKernels.innerShadowBlur(3, 3)

        function dropPass(shadow) {
            return shadow.children[0].shader;
        }

        function test_shadowsOfASizeShareTheirPass() {
            compare(dropPass(dropA), dropPass(dropB));
            verify(dropPass(dropWide) !== dropPass(dropA));
            compare(glowA.blurShader, glowB.blurShader);
        }

        // Every size the views draw, at device pixel ratios 1 and 2 (radius
        // and samples times the ratio), has a pass of its own with its
        // weights built in; other sizes share the pass that works them out.
        function test_sizesInUseHaveTheirOwnPass_data() {
            return [
                {tag: "graphic button", drop: true, radius: 8, samples: 16},
                {tag: "slider handle", drop: true, radius: 8, samples: 20},
                {tag: "combo box, transport bar", drop: true, radius: 8, samples: 32},
                {tag: "timeline", drop: true, radius: 18, samples: 34},
                {tag: "graphic button, ratio 2", drop: true, radius: 16, samples: 32},
                {tag: "slider handle, ratio 2", drop: true, radius: 16, samples: 40},
                {tag: "combo box, transport bar, ratio 2", drop: true, radius: 16, samples: 64},
                {tag: "timeline, ratio 2", drop: true, radius: 36, samples: 68},
                {tag: "level meter's glow", drop: false, radius: 22, samples: 32},
            ];
        }

        function test_sizesInUseHaveTheirOwnPass(data) {
            const pass = data.drop ? VandBlurKernels.dropShadowBlur(data.radius, data.samples / 2)
                                   : VandBlurKernels.innerShadowBlur(data.radius, data.samples / 2);
            const any = data.drop ? anyDropPass : anyInnerPass;
            verify(String(pass).endsWith(".frag.qsb"), String(pass));
            verify(pass !== any, String(pass));
        }

        function test_otherSizesShareThePassForAnySize_data() {
            return [
                {tag: "drop, other radius", drop: true, radius: 9, samples: 16},
                {tag: "drop, other samples", drop: true, radius: 8, samples: 18},
                {tag: "drop, fractional ratio", drop: true, radius: 12, samples: 24},
                {tag: "inner, other radius", drop: false, radius: 21, samples: 32},
                {tag: "inner, other samples", drop: false, radius: 22, samples: 30},
            ];
        }

        function test_otherSizesShareThePassForAnySize(data) {
            const pass = data.drop ? VandBlurKernels.dropShadowBlur(data.radius, data.samples / 2)
                                   : VandBlurKernels.innerShadowBlur(data.radius, data.samples / 2);
            compare(pass, data.drop ? anyDropPass : anyInnerPass);
        }
    }
}
