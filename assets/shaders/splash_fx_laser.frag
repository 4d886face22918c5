// A plate of brushed dark metal under the laser, lit by the heat of the engraving while it
// runs; the beams, the engraved word and the sparks are painted above it.
void main() {
  vec2 p = vPos;
  float t = uT;
  float grain = hash(vec2(floor(p.y), floor(p.x / 41.0))) * 0.5 + hash(vec2(floor(p.y / 2.0), 7.0)) * 0.5;
  vec3 col = mix(vec3(0.06, 0.035, 0.08), vec3(0.12, 0.08, 0.14), grain * 0.6);
  vec2 d = (p - uSize * 0.5) / uSize;
  col *= 1.0 - dot(d, d) * 1.2;

  // The word band, and the warmth around it while the beams work.
  vec2 band0 = uLogo.xy + uLogo.zw * vec2(0.22, 0.58);
  vec2 band1 = uLogo.xy + uLogo.zw * vec2(0.78, 0.70);
  vec2 outside = max(max(band0 - p, p - band1), 0.0);
  float heat = exp(-length(outside) / 26.0) * smoothstep(0.13, 0.25, t) * (1.0 - smoothstep(0.72, 0.85, t));
  col += vec3(0.55, 0.12, 0.05) * heat * 0.55;
  col = mix(kBackground, col, smoothstep(0.0, 0.1, t));
  gl_FragColor = dissolve(col);
}
