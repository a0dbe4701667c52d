#!/usr/bin/env node
// Generates the coastline file earth.dat from Natural Earth 1:50m land
// (TopoJSON "land-50m.json" of the npm package world-atlas).
//
// Output format: a flat sequence of 4-byte records, no header or trailer.
//   bytes 0-1: int16 little-endian, longitude in radians * 10000 (east > 0)
//   bytes 2-3: int16 little-endian, latitude  in radians * 10000 (north > 0)
// Consecutive records form a polyline. A record whose latitude is 15969 is an
// end marker (longitude written as 0); every polyline is followed by one.
//
// Steps:
//   1. decode the TopoJSON arcs (quantized, delta-encoded) and assemble the
//      land rings;
//   2. cut out edges that are not coast: segments lying on the 180-degree
//      meridian and the edge along the South Pole; rings are split into open
//      polylines there, and also where they cross the date line (the crossing
//      point is interpolated and becomes the end of one piece and the start
//      of the next, so no segment jumps across the map);
//   3. simplify each polyline with Visvalingam-Whyatt (triangle areas taken
//      on the sphere), with one area threshold found by bisection so that the
//      total record count is as close as possible to, but not above, a target
//      (8333 records by default); small islands whose last triangle is below
//      the threshold disappear;
//   4. round to 0.0001 rad, drop consecutive duplicates and polylines with
//      fewer than 2 distinct points, and write the file. Closed rings keep
//      their first point repeated at the end.
//
// Usage: node make_earth_dat.mjs [output-path] [--target N] [--tolerance KM2]
//   output-path  defaults to ../../data/earth.dat relative to this script
//   --target N   maximum total record count (points + markers), default 8333
//   --tolerance  fixed area threshold in km^2 (skips the search)

import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// ---------------------------------------------------------------- arguments
let outPath = resolve(here, '../../data/earth.dat');
let target = 8333;
let fixedTolerance = null;
{
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === '--target') target = Number(args[++i]);
    else if (a === '--tolerance') fixedTolerance = Number(args[++i]);
    else if (a === '-h' || a === '--help') {
      console.error('usage: node make_earth_dat.mjs [output-path] [--target N] [--tolerance KM2]');
      process.exit(0);
    } else if (a.startsWith('--')) {
      console.error(`unknown option ${a}`);
      process.exit(2);
    } else outPath = resolve(process.cwd(), a);
  }
  if (!(target > 0) || (fixedTolerance !== null && !(fixedTolerance > 0))) {
    console.error('bad --target or --tolerance value');
    process.exit(2);
  }
}

// ------------------------------------------------------------ read TopoJSON
const require = createRequire(import.meta.url);
const sourcePath = require.resolve('world-atlas/land-50m.json');
const topology = JSON.parse(readFileSync(sourcePath, 'utf8'));

// Decode every arc: positions are integer deltas from the previous position,
// mapped to degrees by the transform (scale, translate).
function decodeArcs(topo) {
  const t = topo.transform;
  const [kx, ky] = t ? t.scale : [1, 1];
  const [dx, dy] = t ? t.translate : [0, 0];
  return topo.arcs.map((arc) => {
    let x = 0, y = 0;
    return arc.map((p) => {
      if (t) { x += p[0]; y += p[1]; } else { x = p[0]; y = p[1]; }
      return [x * kx + dx, y * ky + dy];
    });
  });
}
const arcs = decodeArcs(topology);

// A ring is a list of arc indices; ~i (negative) means arc i reversed.
// The first point of each following arc repeats the last point of the
// previous one and is skipped.
function ringPoints(ring) {
  const pts = [];
  for (const i of ring) {
    const arc = i >= 0 ? arcs[i] : arcs[~i].slice().reverse();
    for (let k = pts.length ? 1 : 0; k < arc.length; k++) pts.push(arc[k]);
  }
  return pts;
}

function collectRings(geom, out) {
  switch (geom.type) {
    case 'GeometryCollection': geom.geometries.forEach((g) => collectRings(g, out)); break;
    case 'Polygon': geom.arcs.forEach((r) => out.push(ringPoints(r))); break;
    case 'MultiPolygon': geom.arcs.forEach((p) => p.forEach((r) => out.push(ringPoints(r)))); break;
    default: break; // no points or lines expected in a land layer
  }
}
const rings = [];
collectRings(topology.objects.land, rings);
let sourcePoints = 0;
for (const r of rings) sourcePoints += r.length;

// ------------------------------------------- cut edges and date-line split
const EPS = 1e-7; // degrees; the quantization step is about 0.0036 degree
const POLE_LAT = -89.99; // the pole edge of Antarctica lies at -89.999
const onMeridian180 = (p) => Math.abs(Math.abs(p[0]) - 180) < EPS;
const samePoint = (a, b) => a[0] === b[0] && a[1] === b[1];

// A segment is not coast when it runs along the 180-degree meridian (both ends
// on it; -180 and +180 are the same meridian) or along the pole edge.
const isCutEdge = (p, q) =>
  (onMeridian180(p) && onMeridian180(q)) || (p[1] < POLE_LAT && q[1] < POLE_LAT);
// A segment crosses the date line when its longitude jumps by more than 180.
const crossesDateLine = (p, q) => Math.abs(q[0] - p[0]) > 180;

// Where p->q crosses the date line: [point on p's side, point on q's side].
function dateLineCrossing(p, q) {
  const side = p[0] >= 0 ? 1 : -1; // +1: p is in the east, crossing at +180
  const qLon = q[0] + 360 * side; // q unwrapped next to p
  const edge = 180 * side;
  const t = qLon === p[0] ? 0 : (edge - p[0]) / (qLon - p[0]);
  const lat = p[1] + t * (q[1] - p[1]);
  return [[edge, lat], [-edge, lat]];
}

// Each entry: { pts: [[lon, lat], ...], closed: boolean }.
const polylines = [];
function pushPolyline(pts, closed) {
  const clean = [];
  for (const p of pts) if (!clean.length || !samePoint(clean[clean.length - 1], p)) clean.push(p);
  const distinct = new Set(clean.map((p) => `${p[0]},${p[1]}`)).size;
  if (distinct >= 2) polylines.push({ pts: clean, closed });
}

for (const ringIn of rings) {
  const ring = ringIn.slice();
  if (!samePoint(ring[0], ring[ring.length - 1])) ring.push(ring[0]);
  const nSeg = ring.length - 1;
  let firstBreak = -1;
  for (let k = 0; k < nSeg; k++) {
    if (isCutEdge(ring[k], ring[k + 1]) || crossesDateLine(ring[k], ring[k + 1])) { firstBreak = k; break; }
  }
  if (firstBreak < 0) { pushPolyline(ring, true); continue; }
  // Walk all segments once, starting with the first break, so that the ring's
  // own start point does not add a join of its own.
  let cur = [];
  for (let s = 0; s < nSeg; s++) {
    const k = (firstBreak + s) % nSeg;
    const p = ring[k], q = ring[k + 1];
    if (isCutEdge(p, q)) {
      pushPolyline(cur, false);
      cur = [];
    } else if (crossesDateLine(p, q)) {
      const [near, far] = dateLineCrossing(p, q);
      if (!cur.length) cur.push(p);
      cur.push(near);
      pushPolyline(cur, false);
      cur = [far, q];
    } else {
      if (!cur.length) cur.push(p);
      cur.push(q);
    }
  }
  pushPolyline(cur, false);
}

// ------------------------------------------------------------ simplification
// Visvalingam-Whyatt: every point gets an "effective area", the area of the
// triangle it forms with its two neighbours at the moment it is removed when
// points are removed smallest-triangle-first (made non-decreasing, so a point
// never ranks below one removed before it). Simplifying with a threshold then
// keeps exactly the points whose effective area is at least the threshold.
//
// The points are longitude/latitude, but triangle areas are measured on the
// sphere (points as unit vectors, flat triangle between them), so the same
// threshold means the same ground area at every latitude, and the date line
// needs no extra care (polylines are already split there anyway).
//
// End points of open polylines are always kept. A closed ring is reduced at
// most to a triangle; when that last triangle is below the threshold the whole
// ring (a small island) is dropped.
const D2R = Math.PI / 180;
const EARTH_RADIUS_KM = 6371;
const KM2_PER_SR = EARTH_RADIUS_KM * EARTH_RADIUS_KM;

function toVec([lon, lat]) {
  const cl = Math.cos(lat * D2R);
  return [cl * Math.cos(lon * D2R), cl * Math.sin(lon * D2R), Math.sin(lat * D2R)];
}
function triangleArea(a, b, c) {
  const u0 = b[0] - a[0], u1 = b[1] - a[1], u2 = b[2] - a[2];
  const v0 = c[0] - a[0], v1 = c[1] - a[1], v2 = c[2] - a[2];
  const x = u1 * v2 - u2 * v1, y = u2 * v0 - u0 * v2, z = u0 * v1 - u1 * v0;
  return 0.5 * Math.sqrt(x * x + y * y + z * z);
}

// Minimal binary min-heap of [key, index, version] entries.
class MinHeap {
  constructor() { this.a = []; }
  get size() { return this.a.length; }
  push(e) {
    const a = this.a;
    a.push(e);
    let i = a.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (a[p][0] <= a[i][0]) break;
      [a[p], a[i]] = [a[i], a[p]];
      i = p;
    }
  }
  pop() {
    const a = this.a;
    const top = a[0];
    const last = a.pop();
    if (a.length) {
      a[0] = last;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1, r = l + 1;
        let m = i;
        if (l < a.length && a[l][0] < a[m][0]) m = l;
        if (r < a.length && a[r][0] < a[m][0]) m = r;
        if (m === i) break;
        [a[m], a[i]] = [a[i], a[m]];
        i = m;
      }
    }
    return top;
  }
}

// Effective area (steradians) of each point of one polyline. For a closed
// ring (last point equal to the first) the last entry repeats the first.
function effectiveAreas(vec, closed) {
  const n = closed ? vec.length - 1 : vec.length;
  const area = new Float64Array(vec.length).fill(Infinity);
  const prev = new Int32Array(n), next = new Int32Array(n), version = new Int32Array(n);
  for (let i = 0; i < n; i++) { prev[i] = i - 1; next[i] = i + 1; }
  if (closed) { prev[0] = n - 1; next[n - 1] = 0; }
  const removable = (i) => closed || (i > 0 && i < n - 1);
  const heap = new MinHeap();
  const rank = (i) => {
    if (!removable(i)) return;
    version[i]++;
    heap.push([triangleArea(vec[prev[i]], vec[i], vec[next[i]]), i, version[i]]);
  };
  for (let i = 0; i < n; i++) rank(i);
  let left = n, running = 0;
  const stopAt = closed ? 3 : 2;
  while (heap.size && left > stopAt) {
    const [a, i, v] = heap.pop();
    if (v !== version[i]) continue; // stale entry
    running = Math.max(running, a);
    area[i] = running;
    const p = prev[i], q = next[i];
    next[p] = q; prev[q] = p; left--;
    rank(p); rank(q);
  }
  if (closed) {
    // The three points left share the area of the last triangle.
    const rest = [];
    for (let i = 0; i < n; i++) if (area[i] === Infinity) rest.push(i);
    const last = rest.length === 3 ? Math.max(running, triangleArea(...rest.map((i) => vec[i]))) : 0;
    for (const i of rest) area[i] = last;
    area[n] = area[0];
  }
  return area;
}

for (const pl of polylines) pl.area = effectiveAreas(pl.pts.map(toVec), pl.closed);

const R = 10000; // records store radians * 10000
const LON_180 = Math.round(Math.PI * R); // 31416
const rnd = (deg) => { const v = deg * D2R * R; return Math.sign(v) * Math.round(Math.abs(v)); };

// Simplified, rounded polylines for a threshold given in km^2.
function simplifyAll(thresholdKm2) {
  const threshold = thresholdKm2 / KM2_PER_SR;
  const out = [];
  for (const { pts: allPts, closed, area } of polylines) {
    let pts = [];
    for (let k = 0; k < allPts.length; k++) if (area[k] >= threshold) pts.push(allPts[k]);
    // The first point of a ring may have been removed (the ring's last point
    // goes with it): close the ring again on the first point that was kept.
    if (closed && area[0] < threshold && pts.length) pts.push(pts[0]);
    // Round the kept points and drop consecutive duplicates. A piece whose
    // two ends both lie on the 180-degree meridian can be reduced to a chord
    // along that meridian; such a chord is not coast either, so the line is
    // split there again.
    let line = [];
    const flush = () => {
      const distinct = new Set(line.map((p) => `${p[0]},${p[1]}`)).size;
      if (distinct >= 2) out.push(line);
      line = [];
    };
    for (const p of pts) {
      const r = [rnd(p[0]), rnd(p[1])];
      const prev = line[line.length - 1];
      if (prev && prev[0] === r[0] && prev[1] === r[1]) continue;
      if (prev && Math.abs(prev[0]) === LON_180 && Math.abs(r[0]) === LON_180) flush();
      line.push(r);
    }
    flush();
  }
  return out;
}
const countRecords = (lines) => lines.reduce((s, l) => s + l.length + 1, 0);

// ------------------------------------------------------- choose threshold
let tolerance; // km^2
let result;
if (fixedTolerance !== null) {
  tolerance = fixedTolerance;
  result = simplifyAll(tolerance);
} else {
  // Smallest threshold (to 4 significant digits, found by bisection) whose
  // output has at most `target` records.
  let lo = 1e-4, hi = 1e7; // km^2
  if (countRecords(simplifyAll(hi)) > target) {
    console.error(`cannot get down to ${target} records even at ${hi} km^2`);
    process.exit(1);
  }
  for (let it = 0; it < 80; it++) {
    const mid = Math.sqrt(lo * hi);
    if (countRecords(simplifyAll(mid)) > target) lo = mid; else hi = mid;
  }
  const step = 10 ** (Math.floor(Math.log10(hi)) - 3);
  let k = Math.ceil(hi / step);
  result = simplifyAll(k * step);
  while (countRecords(result) > target) result = simplifyAll(++k * step);
  tolerance = Number((k * step).toPrecision(4));
}

// ------------------------------------------------------------------- write
const END_LAT = 15969;
const total = countRecords(result);
const buf = Buffer.alloc(total * 4);
let off = 0;
let points = 0;
for (const line of result) {
  for (const [lon, lat] of line) {
    buf.writeInt16LE(lon, off);
    buf.writeInt16LE(lat, off + 2);
    off += 4;
    points++;
  }
  buf.writeInt16LE(0, off);
  buf.writeInt16LE(END_LAT, off + 2);
  off += 4;
}
writeFileSync(outPath, buf);

const isClosed = (l) => l.length > 2 && l[0][0] === l[l.length - 1][0] && l[0][1] === l[l.length - 1][1];
const closedCount = result.filter(isClosed).length;
console.error(`source     ${sourcePath.replace(/.*node_modules\//, '')}: ${rings.length} rings, ${sourcePoints} points`);
console.error(`pieces     ${polylines.length} polylines after removing cut edges`);
console.error(`tolerance  ${tolerance} km^2 effective area (${(tolerance / KM2_PER_SR).toExponential(4)} sr), Visvalingam-Whyatt`);
console.error(`polylines  ${result.length} (${closedCount} closed, ${result.length - closedCount} open)`);
console.error(`points     ${points}`);
console.error(`markers    ${result.length}`);
console.error(`pairs      ${total} (target at most ${target})`);
console.error(`bytes      ${buf.length}`);
console.error(`written    ${outPath}`);
