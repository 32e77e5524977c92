// Saving a file the user chooses: the page hands the name it suggests and the text to the
// program's /save-file route, and the program asks the user where to put it (the desktop's own
// save dialog) and writes it whole or not at all. The page never learns more than the name
// written.

// The most the route takes as content, in UTF-8 bytes.
const SAVE_FILE_LIMIT_BYTES = 8 * 1024 * 1024;

// Resolves to { saved: true, name } once the file is written, or { saved: false } when the user
// cancelled the dialog; a refusal or a failed write throws with its reason.
async function saveFileThroughHost(suggestedName, content) {
  if (new TextEncoder().encode(content).length > SAVE_FILE_LIMIT_BYTES) throw new Error('the file would be larger than 8 MiB');
  let res;
  try {
    res = await fetch(new URL('/save-file', location.href), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ suggested_name: suggestedName, content: content }),
    });
  } catch {
    throw new Error('the program did not answer the request to save');
  }
  let reply;
  try {
    reply = await res.json();
  } catch {
    reply = null;
  }
  if (res.ok && reply && reply.status === 'saved' && typeof reply.name === 'string') return { saved: true, name: reply.name };
  if (res.ok && reply && reply.status === 'cancelled') return { saved: false };
  if (res.status === 404) throw new Error('this program cannot save files');
  throw new Error((reply && typeof reply.error === 'string' && reply.error) || 'the program answered with status ' + res.status);
}
