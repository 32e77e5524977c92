// Which physical pages the processes of the machine hold, for the window benchmarks' memory
// figures (read from /proc; page frame numbers need CAP_SYS_ADMIN, so these run as root).
import { closeSync, openSync, readFileSync, readSync, readdirSync } from 'node:fs';

export const PAGE_SIZE = 4096;

export function readOrEmpty(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return ''; // the process ended meanwhile
  }
}

// The role of each process of a program's tree, by the name WebKit gives its processes.
export function role(pid, rootPid) {
  if (pid === rootPid) return 'program';
  const name = readOrEmpty(`/proc/${pid}/comm`).trim();
  return { WebKitWebProces: 'web', WebKitNetworkPr: 'network' }[name] ?? name;
}

// The frames of the pages resident in the ranges [start, end, name] of a process, each as
// [frame, name]; undefined where the kernel hides frame numbers or the process has gone.
function residentFrames(pid, ranges) {
  let fd;
  try {
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return undefined;
  }
  try {
    const frames = [];
    for (const [start, end, name] of ranges) {
      const entries = new BigUint64Array((end - start) / PAGE_SIZE);
      try {
        readSync(fd, new Uint8Array(entries.buffer), 0, entries.byteLength, (start / PAGE_SIZE) * 8);
      } catch {
        continue; // unmapped since the ranges were read
      }
      for (const entry of entries) {
        if (!(entry >> 63n)) continue; // not present
        const frame = Number(entry & ((1n << 55n) - 1n));
        if (frame === 0) return undefined;
        frames.push([frame, name]);
      }
    }
    return frames;
  } finally {
    closeSync(fd);
  }
}

// Every process on the machine whose frames can be read, with `rangesOf(pid)` choosing the ranges
// looked at: its frames (pid → [[frame, name]]) and, for each frame, how many of them hold it.
export function framesOfEveryProcess(rangesOf) {
  const framesOf = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const frames = residentFrames(Number(entry), rangesOf(Number(entry)));
    if (frames) framesOf.set(Number(entry), frames);
  }
  const sharers = new Map();
  for (const frames of framesOf.values()) {
    for (const frame of new Set(frames.map(([f]) => f))) sharers.set(frame, (sharers.get(frame) ?? 0) + 1);
  }
  return { framesOf, sharers };
}
