// A rotozoomer: the logo tiled over a chequered plane that turns and zooms about the logo
// centre, slowing until a single logo stands in its place.
void main() {
  vec2 p = vPos;
  float t = uT;
  float e = smoothstep(0.05, 0.72, t);
  float angle = (1.0 - e) * (5.5 + uSeed * 2.0);
  float zoom = mix(0.2, 1.0, e * e);
  float s = sin(angle), c = cos(angle);
  vec2 d = p - uCentre;
  vec2 q = uCentre + vec2(c * d.x - s * d.y, s * d.x + c * d.y) / zoom;
  vec2 uv = (q - uLogo.xy) / uLogo.zw;

  float single = smoothstep(0.55, 0.82, t);
  float chequer = mod(floor(uv.x * 2.0) + floor(uv.y * 2.0), 2.0);
  vec3 plane = mix(vec3(0.2, 0.07, 0.28), vec3(0.45, 0.1, 0.36), chequer);
  vec3 col = mix(plane, kBackground, single);

  vec4 tiled = texture2D(uImage, fract(uv));
  vec4 logo = mix(tiled, logoAt(q), single);
  col = over(col, logo);
  gl_FragColor = dissolve(col);
}
