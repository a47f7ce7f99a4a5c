-- The yardstick of host_cpu_runs.sh: plain cart code spending nine tenths
-- of each frame's budget, for 30 frames.
frames = 0
function _update()
  local x = 0
  while stat(1) < 0.9 do x += 1 end
  frames += 1
  if frames == 30 then
    printh("frames " .. frames)
    stop()
  end
end
