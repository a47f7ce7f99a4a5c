if (a) b = 1
if (a) then b = 2 end
if (a) do b = 3 end
if (a) b = 4 else b = 5
while (a) a -= 1
if (a) if (b) c = 1
do if (a) b = 6 end
if (a) x = 1 y = 2
