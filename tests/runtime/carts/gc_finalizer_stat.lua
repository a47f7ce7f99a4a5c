-- 20,000 objects with finalizers, dropped at once, and stat(0) every frame:
-- the finalizers run on the program's own thread while the frame's budget
-- lasts and the rest wait for later frames; the run goes on and every one
-- of them finishes.
started, finished = 0, 0
mt = {__gc = function()
  started += 1
  for i = 1, 10 do end
  finished += 1
end}
for i = 1, 20000 do setmetatable({}, mt) end
frames = 0
function _update60()
  stat(0)
  frames += 1
  if frames == 120 then
    printh("frames " .. frames)
    printh("finished " .. finished .. " of " .. started)
    printh("done")
    stop()
  end
end
