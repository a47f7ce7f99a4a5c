-- A chain of 30,000 keys in a weak-keyed table, each key's value the next
-- key, made from the head on and from the tail back: collections keep
-- every entry while the head is held (ten frames of them) and clear them
-- all once it is not.
function count(t)
  local c = 0
  for k in pairs(t) do c += 1 end
  return c
end
function chain(from_tail)
  local w = setmetatable({}, {__mode = "k"})
  local head
  if from_tail then
    local n = {}
    for i = 1, 30000 do local k = {} w[k] = n n = k end
    head = n
  else
    head = {}
    local k = head
    for i = 1, 30000 do local n = {} w[k] = n k = n end
  end
  return w, head
end
for _, from_tail in ipairs({false, true}) do
  local w, head = chain(from_tail)
  local held = 30000
  for f = 1, 10 do
    flip()
    stat(0)
    held = min(held, count(w))
  end
  head = nil
  flip()
  stat(0)
  printh((from_tail and "tail" or "head") .. " order " .. held .. " " .. count(w))
  w = nil
  flip()
end
printh("done")
