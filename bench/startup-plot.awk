# bench/plot-startup's drawing (awk -f spread.awk -f THIS): reads lines of "series label"
# followed by a compare-startup run (mode, images, against, pair, window_s, rss_mib,
# hwm_mib, cpu_s, settled_s, settled_rss_mib, settled_cpu_s; a label has no blanks) and
# writes an SVG of two panels: time to the window and resident memory, against images.

$6 > 0 {
  s = $1; label[s] = $2; mode = $3; images = $4
  if (s > seriesCount) seriesCount = s
  if (!((s, mode) in modeSeen)) { modeSeen[s, mode] = 1 }
  if (!((s, mode, images) in counted)) {
    sizes[s, mode, ++sizeCount[s, mode]] = images
  }
  n = ++counted[s, mode, images]
  window[s, mode, images, n] = $7
  memory[s, mode, images, n] = $12
  if (images > largestImages) largestImages = images
}

# The median, min and max of a figure over the starts of one point.
function stats(figure, s, mode, images,    i, n, v) {
  n = counted[s, mode, images]
  for (i = 1; i <= n; i++) v[i] = figure[s, mode, images, i]
  sort(v, n)
  statMedian = median(v, n); statMin = v[1]; statMax = v[n]
}

# A round step for about `ticks` ticks up to `top`: 1, 2, 2.5 or 5 times a power of ten.
function niceStep(top, ticks,    raw, power, f) {
  raw = top / ticks
  power = 1
  while (power * 10 <= raw) power *= 10
  while (power > raw) power /= 10
  f = raw / power
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10) * power
}

function thousands(n,    text, out) {
  text = sprintf("%d", n)
  out = ""
  while (length(text) > 3) {
    out = "," substr(text, length(text) - 2) out
    text = substr(text, 1, length(text) - 3)
  }
  return text out
}

function number(v) {
  return (v == int(v)) ? thousands(v) : sprintf("%g", v)
}

# Sorts the sizes of a series' mode ascending (they come in the order they were run).
function sortSizes(s, mode,    i, j, t, n) {
  n = sizeCount[s, mode]
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && sizes[s, mode, j - 1] > sizes[s, mode, j]; j--) {
      t = sizes[s, mode, j]; sizes[s, mode, j] = sizes[s, mode, j - 1]; sizes[s, mode, j - 1] = t
    }
}

function px(images) { return left + images / xTop * plotWidth }
function py(value) { return top + plotHeight - value / yTop * plotHeight }

function axes(title, unit, yMax,    step, v, x) {
  xStep = niceStep(largestImages, 5)
  xTop = xStep * int((largestImages + xStep - 1) / xStep)
  step = niceStep(yMax, 5)
  yTop = step * int((yMax + step * 0.999) / step)
  if (yTop < yMax) yTop += step
  printf "<text x=\"%d\" y=\"%d\" font-weight=\"bold\">%s</text>\n", left, top - 14, title
  for (v = 0; v <= yTop + step / 2; v += step) {
    printf "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", left, py(v), left + plotWidth, py(v)
    printf "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", left - 6, py(v) + 4, number(v)
  }
  for (x = 0; x <= xTop + xStep / 2; x += xStep) {
    printf "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", px(x), top, px(x), top + plotHeight
    printf "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px(x), top + plotHeight + 16, number(x)
  }
  printf "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#444\"/>\n", left, top, plotWidth, plotHeight
  printf "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">images in the user library</text>\n", left + plotWidth / 2, top + plotHeight + 34
  printf "<text transform=\"translate(%d %.1f) rotate(-90)\" text-anchor=\"middle\">%s</text>\n", left - 44, top + plotHeight / 2, unit
}

# One series' line for a mode: medians joined, and a bar over each point's range.
function curve(figure, s, mode, withRange,    i, images, points) {
  if (!((s, mode) in modeSeen)) return
  points = ""
  for (i = 1; i <= sizeCount[s, mode]; i++) {
    images = sizes[s, mode, i]
    stats(figure, s, mode, images)
    points = points sprintf("%.1f,%.1f ", px(images), py(statMedian))
    if (withRange)
      printf "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"/>\n", px(images), py(statMin), px(images), py(statMax), colour[s]
    printf "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", px(images), py(statMedian), colour[s]
  }
  printf "<polyline points=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s/>\n", points, colour[s], \
    dashes[mode]
  drawn[mode] = 1
}

# The largest value a figure's points reach (their max, or their median alone).
function largest(figure, useMax,    key, parts, s, mode, images, best) {
  best = 0
  for (key in counted) {
    split(key, parts, SUBSEP)
    stats(figure, parts[1], parts[2], parts[3])
    if ((useMax ? statMax : statMedian) > best) best = useMax ? statMax : statMedian
  }
  return best
}

END {
  if (seriesCount == 0) { print "plot-startup: no counted starts in the results" > "/dev/stderr"; exit 1 }
  split("#1f5fa8 #c0392b #2e8b57 #8e44ad #d4860b", palette, " ")
  split("warm cold cold-all", modeName, " ")
  dashes["warm"] = ""
  dashes["cold"] = " stroke-dasharray=\"6 4\""
  dashes["cold-all"] = " stroke-dasharray=\"2 3\""
  modeText["warm"] = "warm: the library in the page cache"
  modeText["cold"] = "cold: the library's files dropped from the page cache"
  modeText["cold-all"] = "cold-all: the whole page cache dropped"
  for (s = 1; s <= seriesCount; s++) {
    colour[s] = palette[(s - 1) % 5 + 1]
    for (m = 1; m <= 3; m++) sortSizes(s, modeName[m])
  }
  plotWidth = 340; plotHeight = 280
  width = 960; height = 40 + plotHeight + 64 + 20 * (seriesCount > 3 ? seriesCount : 3)
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"12\">\n", width, height, width, height
  printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", width, height

  left = 80; top = 40
  axes("Start of the process to the main window shown", "seconds (median; bar: fastest to slowest)", largest(window, 1))
  for (s = 1; s <= seriesCount; s++) for (m = 1; m <= 3; m++) curve(window, s, modeName[m], 1)

  left = 80 + plotWidth + 130
  axes("Resident memory after start", "MiB (median)", largest(memory, 0))
  # Memory does not depend on the mode: the warm starts', or else the first mode's.
  for (s = 1; s <= seriesCount; s++) {
    for (m = 1; m <= 3 && !((s, modeName[m]) in modeSeen); m++) ;
    if (m <= 3) curve(memory, s, modeName[m], 0)
  }

  # The legend: each series' colour, and the line of each mode drawn.
  y = top + plotHeight + 64
  for (s = 1; s <= seriesCount; s++) {
    printf "<line x1=\"80\" y1=\"%d\" x2=\"110\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/>\n", y - 4, y - 4, colour[s]
    printf "<text x=\"118\" y=\"%d\">%s</text>\n", y, label[s]
    y += 20
  }
  y = top + plotHeight + 64
  for (m = 1; m <= 3; m++) {
    if (!drawn[modeName[m]]) continue
    printf "<line x1=\"320\" y1=\"%d\" x2=\"350\" y2=\"%d\" stroke=\"#444\" stroke-width=\"2\"%s/>\n", y - 4, y - 4, dashes[modeName[m]]
    printf "<text x=\"358\" y=\"%d\">%s</text>\n", y, modeText[modeName[m]]
    y += 20
  }
  print "</svg>"
}
