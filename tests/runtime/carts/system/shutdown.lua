-- shutdown ends the player after the frame.
printh("top")
function _update()
  printh("update")
  extcmd("shutdown")
end
