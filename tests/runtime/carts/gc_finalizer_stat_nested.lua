-- Finalizers that call stat(0) and make more objects with finalizers, run
-- by the program's own stat(0): no collection starts inside a finalizer,
-- so none runs inside another, and the run goes on.
mt = {}
calls, depth, deepest = 0, 0, 0
mt.__gc = function()
  depth += 1
  deepest = max(deepest, depth)
  calls = min(calls + 1, 30000)
  stat(0)
  for i = 1, 3 do setmetatable({}, mt) end
  depth -= 1
end
frames = 0
function _update()
  for i = 1, 10 do setmetatable({}, mt) end
  stat(0)
  frames += 1
  if frames == 30 then
    printh("frames " .. frames)
    printh("calls " .. tostr(calls > 10) .. " deepest " .. deepest)
    stop()
  end
end
