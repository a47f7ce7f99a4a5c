-- 3,000 objects with finalizers a frame, each finalizer building a table of
-- 20 entries, and stat(0) every frame with the heap near its limit: the
-- finalizers' allocations pass the limit inside stat(0)'s collection, and
-- the end of slice that asks for waits until each finalizer has returned.
-- The run goes on.
ballast = {}
for i = 1, 3000 do
  local s = {}
  for j = 1, 20 do s[j] = j end
  ballast[i] = s
end
built = 0
mt = {__gc = function()
  local t = {}
  for i = 1, 20 do t[i] = i end
  built = min(built + 1, 30000)
end}
frames = 0
function _update()
  for i = 1, 3000 do setmetatable({}, mt) end
  stat(0)
  frames += 1
  if frames == 30 then
    printh("frames " .. frames)
    printh("built " .. tostr(built >= 3000))
    stop()
  end
end
