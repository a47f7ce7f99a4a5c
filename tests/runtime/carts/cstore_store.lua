-- run twice with the same home: the first run stores 4 bytes into its own
-- patch, the second reads them back as installed
printh("read: "..peek(0x0100).." "..peek(0x0101).." "..peek(0x0102).." "..peek(0x0103))
poke(0x0100, 11, 22, 33, 44)
printh("cstore: "..cstore(0x0100, 0x0100, 4))
long = ""
for i = 1, 600 do long = long.."y" end
for n in all({"../x.vt", "//x.vt", "a/../../x.vt", long}) do
  printh("hostile: "..tostr(cstore(0, 0, 4, n)).." "..tostr(reload(0x8000, 0, 4, n)))
end
