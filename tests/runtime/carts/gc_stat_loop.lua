-- stat(0) thousands of times a frame on a heap of 32,000 tables: the first
-- call of each frame collects, the later ones read the live count, and
-- every value stays a count in KiB.
heap = {}
for i = 1, 32000 do heap[i] = {} end
frames, low, high = 0, 2048, 0
function _update60()
  for i = 1, 3000 do
    local m = stat(0)
    low, high = min(low, m), max(high, m)
  end
  frames += 1
  if frames == 30 then
    printh("stat frames " .. frames .. " " .. tostr(low > 0 and high <= 2048))
    printh("done")
    stop()
  end
end
