// Deep space behind the star field; the cells of the word that have landed stay here,
// written on in the same order as the overlay flies them in.
float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), f.x),
             mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), f.x), f.y);
}

void main() {
  vec2 p = vPos;
  float t = uT;
  vec2 d = (p - uSize * 0.5) / length(uSize);
  vec3 col = mix(vec3(0.13, 0.05, 0.2), kBackground * 0.6, smoothstep(0.0, 0.6, length(d)));
  vec2 drift = vec2(uSeed * 40.0, t * 0.6);
  float nebula = noise(p / 140.0 + drift) * 0.65 + noise(p / 55.0 - drift) * 0.35;
  col += vec3(0.18, 0.03, 0.14) * nebula * smoothstep(0.7, 0.0, length(d));

  vec2 cell = floor((p - uLogo.xy) / uLogo.zw * 128.0) - vec2(28.0, 74.0);
  if (cell.x >= 0.0 && cell.x < 72.0 && cell.y >= 0.0 && cell.y < 16.0) {
    float k = floor(uSeed * 8.0);
    float rowByRow = mod(k, 2.0);
    float mirrorCol = mod(floor(k / 2.0), 2.0);
    float mirrorRow = floor(k / 4.0);
    float c = mirrorCol > 0.5 ? 71.0 - cell.x : cell.x;
    float r = mirrorRow > 0.5 ? 15.0 - cell.y : cell.y;
    float n = rowByRow > 0.5 ? r * 72.0 + c : c * 16.0 + r;
    float head = (t - 0.2) / 0.52 * 1152.0;
    if (n <= floor(head)) col = over(col, logoAt(p));
  }
  gl_FragColor = dissolve(col);
}
