#version 440
// What casts the inner shadow: `color` wherever the source, moved by the
// offsets (fractions of its size), is not; outside its bounds in full.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    float horizontalOffset;
    float verticalOffset;
};
layout(binding = 1) uniform sampler2D original;

void main()
{
    vec2 at = qt_TexCoord0 - vec2(horizontalOffset, verticalOffset);
    vec2 inside = step(vec2(0.0), at) * step(at, vec2(1.0));
    float within = inside.x * inside.y;
    float uncovered = 1.0 - texture(original, at).a;
    fragColor = color * (1.0 - within) + color * within * uncovered * qt_Opacity;
}
