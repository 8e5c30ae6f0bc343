pragma Singleton
import QtQuick

// The blur passes of the shadows, compiled with the module. Every size the
// views draw (at device pixel ratios 1 and 2) has a pass of its own with its
// Gaussian built in, shared by every shadow of that size; any other size
// takes a pass that works its weights out per pixel. The sizes here are those
// the module's build compiles (vand_ui/CMakeLists.txt).
QtObject {
    // The drop shadow's pass for a blur of `radius` device pixels over
    // 2 * kernelRadius + 1 taps.
    function dropShadowBlur(radius: real, kernelRadius: int): url {
        switch (radius + "/" + kernelRadius) {
        case "8/8": case "8/10": case "8/16": case "18/17":
        case "16/16": case "16/20": case "16/32": case "36/34":
            return Qt.resolvedUrl("../shaders/dropshadow_r" + radius + "_k" + kernelRadius + ".frag.qsb");
        default:
            return Qt.resolvedUrl("../shaders/dropshadow_any.frag.qsb");
        }
    }

    // The inner shadow's pass for a blur of `radius` pixels over
    // 2 * maximumRadius taps.
    function innerShadowBlur(radius: real, maximumRadius: int): url {
        switch (radius + "/" + maximumRadius) {
        case "22/16":
            return Qt.resolvedUrl("../shaders/innershadow_r" + radius + "_m" + maximumRadius + ".frag.qsb");
        default:
            return Qt.resolvedUrl("../shaders/innershadow_any.frag.qsb");
        }
    }
}
