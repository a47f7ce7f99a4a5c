-- next() from nil, as often as each frame allows, over a table emptied but
-- for its last entry: first the hash part of 32,768 nodes (30,000 keys
-- deleted), then the array part of 32,767 slots. Each call owes cycles
-- for the slots it skips, so a frame holds a few calls, not thousands, and
-- frames keep coming.
function walk(t, name)
  local calls = 0
  for f = 1, 40 do
    while stat(1) < 0.8 do
      next(t) next(t)
      calls += 2
    end
    flip()
  end
  printh(name .. " frames 40 calls at most 4 a frame " .. tostr(calls <= 160))
end
t = {}
for i = 1, 30001 do t[i + 0.5] = i end
local last
for k in pairs(t) do last = k end
for k in pairs(t) do
  if k != last then t[k] = nil end
end
walk(t, "nodes")
t = {}
for i = 1, 32767 do t[i] = i end
for i = 1, 32766 do t[i] = nil end
stat(0)
walk(t, "array")
printh("done")
