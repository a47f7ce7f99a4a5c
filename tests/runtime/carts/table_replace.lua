-- Tables kept nearly full the way games keep them are charged what their
-- instructions cost, within 5%: 1,000 entities keyed "e"..id in 1,024
-- nodes, 300 replaced a frame by new ids (0.0538 of a frame with no rebuild
-- charged), and 1,000 fractional keys replaced a frame (0.0896). A full
-- table of 32,768 keys where each step deletes a key and adds another,
-- rebuilding the whole part, is charged for each rebuild: three steps take
-- more than half a frame.
srand(1)
ents={} ids={} nxt=0
for i=1,1000 do nxt+=1 ents["e"..nxt]=true ids[i]=nxt end
fr={} fk={}
for i=1,1000 do fk[i]=i+0.5 fr[fk[i]]=i end
n=0 peak_ents=0 peak_fr=0
full={}
for i=0,32767 do full[i+0.5]=i end
d,k=0,32767
function _update()
 n+=1
 if n<=60 then
  local s0=stat(1)
  for j=1,300 do
   local i=flr(rnd(1000))+1
   ents["e"..ids[i]]=nil nxt+=1 ids[i]=nxt ents["e"..nxt]=true
  end
  peak_ents=max(peak_ents,stat(1)-s0)
  s0=stat(1)
  for i=1,1000 do fr[fk[i]]=nil fk[i]+=1000 fr[fk[i]]=i end
  peak_fr=max(peak_fr,stat(1)-s0)
 elseif n==61 then
  printh("entities "..(peak_ents<=0.0565 and "cheap" or "charged "..peak_ents))
  printh("fractions "..(peak_fr<=0.0941 and "cheap" or "charged "..peak_fr))
 elseif n==62 then
  local s0=stat(1)
  for j=1,3 do full[d+0.5]=nil d+=1 k+=1 full[k+0.5]=k end
  local used=stat(1)-s0
  printh("full churn "..(used>0.5 and "charged" or "cheap "..used))
  stop()
 end
end
