// Raster bars bounce through the window while a beam runs down the logo square and leaves
// the logo behind it, its lines still shaking for a moment; then the bars settle away.
void main() {
  vec2 p = vPos;
  float t = uT;
  vec3 col = kBackground;
  for (int i = 0; i < 6; i++) {
    float fi = float(i);
    float y = uSize.y * (0.5 + 0.42 * sin(t * 6.5 + fi * 0.85 + uSeed * kTau));
    float d = abs(p.y - y) / 16.0;
    if (d < 1.0) {
      vec3 hue = 0.5 + 0.5 * cos(kTau * (fi * 0.16 + uSeed + vec3(0.0, 0.33, 0.67)));
      float k = 1.0 - d * d;
      col = mix(col, hue * (0.3 + 0.7 * k) + vec3(pow(k, 10.0)) * 0.5, k);
    }
  }
  col = mix(col, kBackground, smoothstep(0.5, 0.75, t));

  float beam = uLogo.y - 6.0 + (uLogo.w + 12.0) * smoothstep(0.06, 0.58, t);
  if (p.y < beam) {
    float shake = (1.0 - smoothstep(0.25, 0.7, t)) * 10.0 * sin(p.y * 0.21 + t * 55.0);
    shake *= smoothstep(0.0, 30.0, beam - p.y);
    col = over(col, logoAt(p + vec2(shake, 0.0)));
  }
  float near = step(uLogo.x - 30.0, p.x) * step(p.x, uLogo.x + uLogo.z + 30.0);
  col += vec3(1.0, 0.8, 0.95) * near * exp(-abs(p.y - beam) / 2.0) * (1.0 - smoothstep(0.56, 0.62, t));
  gl_FragColor = dissolve(col);
}
