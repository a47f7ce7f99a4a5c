-- load of a "#" name, the clipboard and names that are no embedded cart
-- returns false; the cart runs on.
long = ""
for i = 1, 2000 do long = long.."x" end
printh("hash "..tostr(load("#1234")))
printh("clip "..tostr(load("@clip")))
printh("clip.png "..tostr(load("@clip.png")))
printh("other "..tostr(load("no_such_cart", "back")))
printh("long "..tostr(load(long)))
printh("dunder "..tostr(load("__x")))
printh("crumb "..tostr(stat(100)))
printh("still running")
