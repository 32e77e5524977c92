// The history as CSV: RFC 4180 quoting and the formula guard field by field (read back by
// csv-parse, an independent parser), and the whole file of a small history with every kind of
// entry, in the record's order (newest first).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parse } from 'csv-parse/sync';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const H = (byte) => byte.repeat(32);
const memoHex = (text) => Buffer.from(text, 'utf8').toString('hex');

test('a field is quoted when it holds a quote, comma or line break, and one a spreadsheet would run as a formula starts with an apostrophe', () => {
  const cases = [
    // [field, as written, as a parser reads it back]
    ['plain text', 'plain text', 'plain text'],
    ['', '', ''],
    ['a,b', '"a,b"', 'a,b'],
    ['say "hi"', '"say ""hi"""', 'say "hi"'],
    ['two\nlines', '"two\nlines"', 'two\nlines'],
    ['cr\rlf\r\nend', '"cr\rlf\r\nend"', 'cr\rlf\r\nend'],
    ['=HYPERLINK("http://x","y")', '"\'=HYPERLINK(""http://x"",""y"")"', '\'=HYPERLINK("http://x","y")'],
    ['+1', "'+1", "'+1"],
    ['-1', "'-1", "'-1"],
    ['@SUM(A1)', "'@SUM(A1)", "'@SUM(A1)"],
    ['\tcmd', "'\tcmd", "'\tcmd"],
    ['\r=1', '"\'\r=1"', "'\r=1"],
    [' =1', ' =1', ' =1'], // a leading space is not a formula
    ['1=1', '1=1', '1=1'],
    ['ünï ✓ 💸', 'ünï ✓ 💸', 'ünï ✓ 💸'],
  ];
  for (const [field, written, readBack] of cases) {
    assert.equal(page.call('csvField', field), written, JSON.stringify(field));
    const record = page.call('csvRecord', [field, 'next']);
    assert.deepEqual(parse(record + '\r\n', { relax_column_count: false }), [[readBack, 'next']], JSON.stringify(field));
  }
  assert.equal(page.call('csvField', undefined), '');
  assert.equal(page.call('csvField', 12.5), '12.5');
});

test('amounts are plain decimals of whole VSKR, never in exponent notation', () => {
  const cases = [[90, '90'], [10, '10'], [1.1, '1.1'], [0.00000001, '0.00000001'], [1234567.89, '1234567.89'], [0, '0'],
    [undefined, ''], ['100', '']];
  for (const [amount, text] of cases) assert.equal(page.call('vskrText', amount), text, String(amount));
});

test('the file: a header and every entry in the record\'s order (newest first), each kind with its type and counterparty, lines ended by CR LF', () => {
  const recipient = 'VSKR_' + 'ab'.repeat(32);
  // Newest first, as the wallet records it. A scan's entry carries its block's time in whole
  // seconds and may read older than a send recorded just before it: the order stays the record's.
  const history = [
    { type: 'ON_CHAIN_RECEIVE', amount: 0.00000001, tx_hash: H('e1'), timestamp: '2026-03-02T08:30:00.000Z' },
    {
      type: 'SHIELDED_TRANSFER', amount: 1.1, fee: 10, recipient, tx_hash: H('a1'), input_commitment: H('c1'),
      receipt: { tx_hash_hex: H('a1'), recipient, amount: 1.1, fee: 10, output_commitment_hex: H('0a'), memo_hex: memoHex('=cmd|"/c calc"!A1, rent') },
      timestamp: '2026-03-02T08:30:00.250Z',
    },
    { type: 'SOMETHING_NEWER', amount: 3, tx_hash: H('e3'), timestamp: '2026-03-01T12:00:00.000Z' },
    {
      type: 'SHIELDED_TRANSFER', amount: 40, fee: 10, recipient, tx_hash: H('a2'), input_commitment: H('c2'), status: 'pending',
      receipt: { tx_hash_hex: H('a2'), recipient, amount: 40, fee: 10, output_commitment_hex: H('0b'), memo_hex: memoHex('Miete März\nzweite Zeile') },
      timestamp: '2026-03-01T11:00:00.000Z',
    },
    { type: 'ON_CHAIN_RECEIVE', amount: 5, tx_hash: H('e2'), timestamp: '' },
    { type: 'FAUCET_DISPENSE', amount: 100, tx_hash: H('f1'), timestamp: '2026-03-01T10:00:00.000Z' },
    {
      type: 'SHIELDED_TRANSFER', amount: 90, fee: 10, recipient, tx_hash: H('a3'), input_commitment: H('c3'),
      receipt: { tx_hash_hex: H('a3'), recipient, amount: 90, fee: 10, output_commitment_hex: H('0c'), memo_hex: 'ff00' },
      timestamp: '2026-02-28T23:59:59.000Z',
    },
  ];
  const expected = [
    'Date (UTC),Type,Amount (VSKR),Fee (VSKR),Counterparty,Transaction Hash,Output Commitment,Memo,Left Circulation (VSKR)',
    `2026-03-02T08:30:00.000Z,received,0.00000001,,node scan,${H('e1')},,,`,
    `2026-03-02T08:30:00.250Z,sent,1.1,10,${recipient},${H('a1')},${H('0a')},"'=cmd|""/c calc""!A1, rent",88.9`,
    `2026-03-01T12:00:00.000Z,SOMETHING_NEWER,3,,,${H('e3')},,,`,
    `2026-03-01T11:00:00.000Z,sent (pending),40,10,${recipient},${H('a2')},${H('0b')},"Miete März\nzweite Zeile",0`,
    `,received,5,,node scan,${H('e2')},,,`,
    `2026-03-01T10:00:00.000Z,received,100,,faucet,${H('f1')},,,`,
    // The note that paid this one is not held (a record from before notes were kept): left blank.
    `2026-02-28T23:59:59.000Z,sent,90,10,${recipient},${H('a3')},${H('0c')},ff00,`,
  ];
  // The notes that paid the first two transfers: 100 (1.1 + 10 of it sent and paid) and 50.
  const notes = [{ value: 100, commitment: H('c1') }, { value: 50, commitment: H('c2') }, null];
  const text = page.run('(history, notes) => historyCsv(history, notes)')(history, notes);
  assert.equal(text, expected.map((line) => line + '\r\n').join(''));
  const rows = parse(text);
  assert.equal(rows.length, history.length + 1);
  assert.ok(rows.every((row) => row.length === 9));
  assert.equal(rows[4][7], 'Miete März\nzweite Zeile');
});

test('an empty or missing history is the header alone, and the suggested name carries the local date', () => {
  const header = 'Date (UTC),Type,Amount (VSKR),Fee (VSKR),Counterparty,Transaction Hash,Output Commitment,Memo,Left Circulation (VSKR)\r\n';
  for (const history of [[], undefined, [null, 'text']]) assert.equal(page.call('historyCsv', history), header);
  const name = page.run('(y, m, d) => historyCsvFileName(new Date(y, m, d, 23, 59))')(2027, 0, 3);
  assert.equal(name, 'veskar-stravine-history-2027-01-03.csv');
});
