-- serial channels of a headless run, reported through printh
poke(0x4300, 0x11)
poke(0x4301, 0x22)
poke(0x4302, 0x33)
poke(0x4303, 0x44)
serial(3, 0x4300, 1)
serial(3, 0x4301, 1)
serial(4, 0x4302, 1)
serial(3, 0x4303, 1)
printh("before flip "..peek(0x5f83))
flip()
-- the last channel-3 byte, then channel 4's
printh("gpio "..peek(0x5f83).." "..peek(0x5f84))
poke(0x4300, 0x1f)
-- five bits: 0x1F reaches pin 0
printh("bits "..serial(0, 0x4300, 0.625))
flip()
printh("gpio0 "..peek(0x5f80))
poke(0x4310, 128)
poke(0x4311, 255)
-- queued, never played without a device
printh("pcm "..serial(0x808, 0x4310, 2).." "..stat(108))
serial(0x808, 0x4310, 2)
printh("pcm "..stat(108))
poke(0x4312, 7)
-- looped back
printh("spi "..serial(0x100, 0x4312, 1).." "..peek(0x4312))
-- nothing dropped
printh("file "..serial(0x800, 0x4320, 4).." "..serial(0x802, 0x4320, 4).." "..tostr(stat(120)).." "..tostr(stat(121)))
-- channels 4096, -1 and 32767 move nothing
printh("range "..serial(4096, 0x4300, 1).." "..serial(-1, 0x4300, 1).." "..serial(0x7fff, 0x4300, 1))
serial(-1, "freq:5")
serial(4096, "dma:3")
printh("done")
