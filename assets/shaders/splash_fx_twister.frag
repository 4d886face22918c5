// A twisted four-sided column spins behind the logo; the logo's lines are twisted round its
// upright axis too, each line turned a little more than the one above, and untwist into
// place.
vec3 faceColour(float k) {
  if (k < 0.5) return vec3(0.96, 0.18, 0.58);
  if (k < 1.5) return vec3(0.45, 0.25, 0.85);
  if (k < 2.5) return vec3(0.98, 0.62, 0.84);
  return vec3(0.25, 0.12, 0.45);
}

void main() {
  vec2 p = vPos;
  float t = uT;
  vec3 col = kBackground;

  // The column: the four edges of a turning square, seen from the front.
  float cx = uSize.x * 0.5;
  float radius = 90.0;
  float a = p.y * 0.011 * (0.6 + 0.4 * sin(t * 2.4 + uSeed * kTau)) + t * 7.0;
  float fade = 1.0 - smoothstep(0.5, 0.8, t);
  for (int k = 0; k < 4; k++) {
    float fk = float(k);
    float x0 = cx + radius * sin(a + fk * kTau / 4.0);
    float x1 = cx + radius * sin(a + (fk + 1.0) * kTau / 4.0);
    if (x1 > x0 && p.x >= x0 && p.x < x1) {
      float light = (x1 - x0) / (radius * 1.4142);
      col = mix(col, faceColour(fk) * (0.35 + 0.65 * light), 0.85 * fade);
    }
  }

  // The logo: each line turned by an angle that unwinds to nothing.
  float settle = smoothstep(0.12, 0.7, t);
  float b = (1.0 - settle) * (3.2 + 2.4 * sin(p.y * 0.022 + t * 5.0));
  float c = cos(b);
  if (abs(c) > 0.02) {
    float lx = uCentre.x + (p.x - uCentre.x) / c;
    vec4 logo = logoAt(vec2(lx, p.y));
    float shade = 0.45 + 0.55 * abs(c);
    vec3 tint = c < 0.0 ? kPink : vec3(1.0);
    col = over(col, vec4(logo.rgb * tint * shade, logo.a));
  }
  gl_FragColor = dissolve(col);
}
