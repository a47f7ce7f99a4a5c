x = 1
  #include lib.lua
y = 2
