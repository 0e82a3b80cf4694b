// Signed distances of the shapes the game's parts are moulded from, in pixels:
// negative inside, positive outside. Shading and coverage are derived from them.
#pragma once

#include <algorithm>
#include <cmath>

namespace art {

struct Vec2 {
  double x = 0, y = 0;
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(double k) const { return {x * k, y * k}; }
  double length() const { return std::hypot(x, y); }
};

struct Box {  // an axis-aligned box, left/top inclusive, in pixels
  double x0, y0, x1, y1;
  Vec2 centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  Box inset(double by) const { return {x0 + by, y0 + by, x1 - by, y1 - by}; }
  bool contains(Vec2 p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
};

inline double circle(Vec2 p, Vec2 centre, double radius) { return (p - centre).length() - radius; }

inline double roundedBox(Vec2 p, const Box& box, double radius) {
  const Vec2 c = box.centre();
  const double hx = (box.x1 - box.x0) / 2 - radius, hy = (box.y1 - box.y0) / 2 - radius;
  const double qx = std::abs(p.x - c.x) - hx, qy = std::abs(p.y - c.y) - hy;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// The part of shape a outside shape b, its new corners rounded by `radius`.
inline double roundedSubtract(double a, double b, double radius) {
  const double nb = -b;
  const double ux = std::max(radius + a, 0.0), uy = std::max(radius + nb, 0.0);
  return std::min(-radius, std::max(a, nb)) + std::hypot(ux, uy);
}

// A bar from a to b, `halfWidth` thick, with pointed 45-degree ends: one LED segment.
inline double segmentBar(Vec2 p, Vec2 a, Vec2 b, double halfWidth) {
  const Vec2 d = b - a;
  const double len = d.length();
  const Vec2 u = d * (1 / len);
  const Vec2 q = p - (a + b) * 0.5;
  const double along = std::abs(q.x * u.x + q.y * u.y), across = std::abs(-q.x * u.y + q.y * u.x);
  return std::max(across - halfWidth, (along + across - len / 2) / std::sqrt(2.0));
}

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline double smoothstep(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

}  // namespace art
