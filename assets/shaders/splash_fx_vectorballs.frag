// The stage for the vector balls: a sky that glows towards the horizon over a chequered
// floor that runs towards the viewer. The balls and the emblem are painted above it.
void main() {
  vec2 p = vPos;
  float t = uT;
  float horizon = uSize.y * 0.62;
  vec3 sky = mix(kBackground, vec3(0.36, 0.1, 0.32), smoothstep(0.0, horizon, p.y));
  vec3 col = sky;
  if (p.y > horizon) {
    float depth = 40.0 / max(p.y - horizon, 1.0);
    float u = (p.x - uSize.x * 0.5) * depth;
    float v = depth * 12.0 + t * 9.0;
    float chequer = mod(floor(u / 6.0) + floor(v), 2.0);
    vec3 tile = mix(vec3(0.12, 0.05, 0.17), vec3(0.42, 0.12, 0.36), chequer);
    float fog = clamp(depth * 0.9, 0.0, 1.0);
    col = mix(tile, vec3(0.5, 0.14, 0.4), fog);
  }
  col += vec3(1.0, 0.4, 0.75) * exp(-abs(p.y - horizon) / 3.0) * 0.5;
  col = mix(kBackground, col, smoothstep(0.0, 0.12, t));
  gl_FragColor = dissolve(col);
}
