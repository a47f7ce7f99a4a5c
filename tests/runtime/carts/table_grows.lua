-- each entry holds eight numbers, so the table passes the memory limit
-- before its keys wrap at 32767, also where pointers take 4 bytes
t={} i=0 while true do i+=1 t[i]={i,i,i,i,i,i,i,i} end
