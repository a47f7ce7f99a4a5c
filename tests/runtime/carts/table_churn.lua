-- A full hash part of 32,768 keys where each step deletes the oldest key
-- and adds a new one: the deleted key's node is not free, so every
-- addition rebuilds the part, and each rebuild owes cycles for the nodes
-- it moves. For 15 frames the program churns as long as each frame
-- allows; for 15 more a finalizer that never ends churns, run by the
-- program's own stat(0) every third frame, and the budget cuts it off
-- within a few slices' worth. Frames keep coming.
t = {}
for i = 0, 32767 do t[i + 0.5] = i end
d, k = 0, 32767
function churn()
  t[d + 0.5] = nil
  d += 1
  k += 1
  t[k + 0.5] = k
end
mt = {__gc = function()
  while true do churn() end
end}
frames = 0
function _update()
  frames += 1
  if frames <= 15 then
    while stat(1) < 0.9 do churn() end
  elseif frames % 3 == 1 then
    setmetatable({}, mt)
    stat(0)
  end
  if frames == 30 then
    printh("frames " .. frames)
    printh("steps " .. tostr(d > 30))
    stop()
  end
end
