-- Global reads and writes.
count, total, step = 0, 0, 3
for j = 1, 600 do
  for i = 1, 10000 do
    count = count + 1
    total = (total + step + count) % 2000
    if count > 30000 then count = 0 end
  end
end
print(count, total)
