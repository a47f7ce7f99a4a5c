-- captures of a headless run: a GIF of a few frames, a screenshot, a WAV
-- recording, one under a fixed name, and an end without a recording
extcmd("rec")
for i=1,4 do
  cls(i+1)
  circfill(64,64,10*i,8)
  flip()
end
extcmd("screen")
extcmd("video")
extcmd("audio_rec")
for i=1,3 do flip() end
extcmd("audio_end")
extcmd("set_filename","take")
extcmd("audio_rec")
extcmd("audio_end")
extcmd("audio_end")
printh("done")
