// Copper bars: stacked colour ramps, changing every second line, roll through the window;
// the logo grows out of its middle line cast in moving copper, then takes its own colours
// while the bars sink into the background.
vec3 ramp(float x) {
  // Dark to bright to dark within each bar; the hue steps from bar to bar.
  float bar = floor(x);
  float f = fract(x);
  float k = 1.0 - abs(f * 2.0 - 1.0);
  vec3 hue = 0.55 + 0.45 * cos(kTau * (bar * 0.23 + uSeed + vec3(0.0, 0.12, 0.3)));
  return hue * pow(k, 0.8) + vec3(pow(k, 12.0)) * 0.35;
}

void main() {
  vec2 p = vPos;
  float t = uT;
  float line = floor(p.y / 2.0) * 2.0;
  float roll = line / 46.0 + sin(line * 0.006 + t * 2.2) * 1.3 - t * 2.0;
  vec3 col = ramp(roll) * 0.85;
  col = mix(col, kBackground, smoothstep(0.45, 0.8, t));

  vec4 logo = logoAt(p);
  vec2 uv = (p - uLogo.xy) / uLogo.zw;
  float open = smoothstep(0.05, 0.42, t);
  float shown = step(abs(uv.y - 0.45) / 0.55, open);
  vec3 metal = ramp(line / 24.0 - t * 3.0 + 0.5) * 1.15;
  vec4 castLogo = vec4(metal * logo.a, logo.a);
  vec4 face = mix(castLogo, logo, smoothstep(0.45, 0.7, t));
  col = over(col, face * shown);
  gl_FragColor = dissolve(col);
}
