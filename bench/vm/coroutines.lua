-- Coroutine resume and yield. Under a budget, a resume that the budget
-- interrupts returns no value: the loop resumes the coroutine again.
local create = cocreate or coroutine.create
local resume = __coresume or coroutine.resume
local yield = yield or coroutine.yield
local co = create(function(a)
  while true do a = (yield(a + 1)) % 20000 end
end)
local s, sum = 0, 0
for j = 1, 180 do
  for i = 1, 10000 do
    local _, v = resume(co, s + i)
    while v == nil do _, v = resume(co) end
    s = v % 10000
    sum = (sum + s % 7) % 30000
  end
end
print(s, sum)
