// Shared by every splash effect; the effect's own source follows it. Positions are logical
// pixels from the window's top-left corner.
//
// Uniforms, in this order: the window's width and height; the progress t (0 to 1); the logo
// square (left, top, width, height); the logo centre point; the intro's seed (0 to 1); and
// the splash image, premultiplied, row 0 at the top.
uniform vec2 uSize;
uniform float uT;
uniform vec4 uLogo;
uniform vec2 uCentre;
uniform float uSeed;
uniform sampler2D uImage;
varying vec2 vPos;

const vec3 kBackground = vec3(22.0, 10.0, 30.0) / 255.0;
const vec3 kPink = vec3(245.0, 46.0, 147.0) / 255.0;
const float kTopFraction = 0.582;
const float kTau = 6.2831853;

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

// The logo at a window position (premultiplied); nothing outside the logo square.
vec4 logoAt(vec2 p) {
  vec2 uv = (p - uLogo.xy) / uLogo.zw;
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0);
  return texture2D(uImage, uv);
}

// Premultiplied colour over an opaque one.
vec3 over(vec3 below, vec4 above) { return above.rgb + below * (1.0 - above.a); }

// Every effect ends here: from t = 0.82 blocks of the picture drop out in random order, so
// that by t = 1 what lies beneath shows through. Answers the premultiplied colour.
vec4 dissolve(vec3 rgb) {
  float u = clamp((uT - 0.82) / 0.18, 0.0, 1.0);
  float h = hash(floor(vPos / 6.0) + uSeed * 97.0);
  float a = clamp((h + 0.1 - u * 1.1) * 10.0, 0.0, 1.0);
  return vec4(rgb * a, a);
}
