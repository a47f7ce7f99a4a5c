-- A fixed capture name and a screenshot to the desktop.
cls(8)
extcmd("set_filename", "shot.png")
extcmd("screen")
printh("saved")
