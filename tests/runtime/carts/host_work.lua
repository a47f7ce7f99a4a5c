-- Single calls whose whole count would take the host many seconds: GPIO
-- repeats of 0x6000 bytes, a split into more pieces than 16.16 indexes,
-- and a print that repeats a clear of the screen thousands of times.
printh("serial " .. serial(0, -1, 0x6000, 0x7fff))
local s = "7"
for i = 1, 17 do s = s .. "," .. s end
local t = split(s)
printh("split " .. t[1] .. " " .. t[32767] .. " " .. t[-1] .. " " .. t[0])
local r = chr(1, 255, 6, 99, 48)
for i = 1, 12 do r = r .. r end
print(r)
printh("print " .. pget(0, 0))
printh("done")
