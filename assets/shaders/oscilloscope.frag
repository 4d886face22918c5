// The oscilloscope from the waveform picture, for engines that cannot render it themselves.
// uSize (floats 0 and 1): the area in pixels. uWave (sampler 0): 256 x 2, the left channel
// in the first row and the right in the second, amplitude in red (0.5 = silence).
// The left trace runs through the upper half, the right through the lower, each 2 px wide,
// in the default stereo colours. OscilloscopeWidget draws the same on the processor.
#version 100
precision mediump float;

uniform vec2 uSize;
uniform sampler2D uWave;

const vec3 kLeft = vec3(0.953, 0.945, 0.976);   // 0xF3F1F9
const vec3 kRight = vec3(0.867, 0.286, 0.553);  // 0xDD498D
const float kHalfLine = 1.0;

// The trace's height at column x of a channel whose trace is centred on mid.
float traceAt(float x, float row, float mid) {
  float u = clamp(x / uSize.x, 0.0, 1.0) * 255.0 / 256.0 + 0.5 / 256.0;
  float v = texture2D(uWave, vec2(u, row)).r * 2.0 - 1.0;
  return mid - clamp(v, -1.0, 1.0) * uSize.y * 0.22;
}

// Coverage of this pixel by the segment from column x to the next.
float cover(vec2 p, float row, float mid) {
  float a = traceAt(p.x, row, mid);
  float b = traceAt(p.x + 1.0, row, mid);
  float d = max(max(min(a, b) - p.y, p.y - max(a, b)), 0.0);
  return 1.0 - smoothstep(kHalfLine, kHalfLine + 1.0, d);
}

void main() {
  vec2 p = vec2(gl_FragCoord.x, uSize.y - gl_FragCoord.y);
  float l = cover(p, 0.25, uSize.y * 0.25);
  float r = cover(p, 0.75, uSize.y * 0.75);
  // Premultiplied: the left trace over the right.
  gl_FragColor = vec4(kLeft * l + kRight * r * (1.0 - l), l + r * (1.0 - l));
}
