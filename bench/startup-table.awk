# bench/compare-startup's closing table for one rig (awk -v rig=NAME -f spread.awk -f THIS
# RUNS): for each library size, the median time to the window in each mode with the median
# ratio to the empty library and the median seconds added per 1,000 images (both pair by
# pair, with their ranges), and the median resident memory once settled (of the warm starts
# if there were any). The empty library's row takes all its counted starts of the mode.
# RUNS: mode, images, against, pair, window_s, rss_mib, hwm_mib, cpu_s, settled_s,
# settled_rss_mib, settled_cpu_s, rig, one line a start.

$4 > 0 && $12 == rig {
  mode = $1; images = $2; against = $3; pair = $4
  if (!(mode in modeSeen)) { modeSeen[mode] = 1; modes[++modeCount] = mode }
  if (!(against in sizeSeen)) { sizeSeen[against] = 1; sizes[++sizeCount] = against }
  window[mode, images, against, pair] = $5
  n = ++starts[mode, images]
  windows[mode, images, n] = $5
  settledRss[mode, images, n] = $10
  if (pair > pairs[mode, against]) pairs[mode, against] = pair
}

# The median of a figure over the starts of `images` in `mode`.
function medianOf(figure, mode, images,    i, n, v) {
  n = starts[mode, images]
  for (i = 1; i <= n; i++) v[i] = figure[mode, images, i]
  sort(v, n)
  return median(v, n)
}

function ratioCell(mode, images,    i, n, v) {
  n = pairs[mode, images]
  for (i = 1; i <= n; i++) v[i] = window[mode, images, images, i] / window[mode, 0, images, i]
  sort(v, n)
  return sprintf("%.2f × (%.2f–%.2f)", median(v, n), v[1], v[n])
}

function addedCell(mode, images,    i, n, v) {
  n = pairs[mode, images]
  for (i = 1; i <= n; i++) v[i] = (window[mode, images, images, i] - window[mode, 0, images, i]) / (images / 1000)
  sort(v, n)
  return sprintf("%+.4f s (%+.4f–%+.4f)", median(v, n), v[1], v[n])
}

function timeCell(mode, images) {
  if (!starts[mode, images]) return "–"
  return sprintf("%.2f s", medianOf(windows, mode, images)) \
    (images == 0 ? "" : ", " ratioCell(mode, images))
}

END {
  memoryMode = ("warm" in modeSeen) ? "warm" : modes[1]
  header = "| images in the user library |"
  rule = "|---|"
  for (m = 1; m <= modeCount; m++) {
    header = header " window shown, " modes[m] " (÷ empty: median, min–max) | added per 1,000 images, " modes[m] " |"
    rule = rule "---|---|"
  }
  print header " resident memory after start |"
  print rule "---|"
  # Smallest first, the empty library above all.
  sizes[0] = 0
  for (s = 0; s <= sizeCount; s++) {
    images = sizes[s]
    line = "| " images " |"
    for (m = 1; m <= modeCount; m++)
      line = line " " timeCell(modes[m], images) " | " (images == 0 || !starts[modes[m], images] ? "–" : addedCell(modes[m], images)) " |"
    line = line " " (starts[memoryMode, images] ? sprintf("%.0f MiB", medianOf(settledRss, memoryMode, images)) : "–") " |"
    print line
  }
}
