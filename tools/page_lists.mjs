// Reads the lists the page is assembled from (page/scripts.list, page/worker.list,
// page/styles.list): one file a line, in order, as a path below page/, optionally followed by
// marks (words) that say more about the file; blank lines and lines starting with '#' are
// comments. The page assembly takes the paths; a mark picks files out for others, such as
// "pure" in scripts.list: the files of the page's logic that the Node tests load alone.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// [{ file, marks }] of `listFile` in `pageDir`, in order.
export function readPageList(pageDir, listFile) {
  return readFileSync(join(pageDir, listFile), 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => {
      const [file, ...marks] = line.split(/\s+/);
      return { file, marks };
    });
}

// The paths (below page/) that `listFile` lists, in order; with `mark`, only the files it marks so.
export const listedFiles = (pageDir, listFile, mark) =>
  readPageList(pageDir, listFile).filter((entry) => !mark || entry.marks.includes(mark)).map((entry) => entry.file);
