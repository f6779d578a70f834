// The page's own logic under Node: keys as protocol lines, and screen updates into the grid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyLine, pasteLines } from '../web/keys.js';
import { applyShort, applyTyped, applyUpdate, cellColours, createGrid, gridRows } from '../web/screen.js';

const key = (k, mods = {}) => keyLine({ key: k, ctrlKey: false, altKey: false, metaKey: false, ...mods });

test('keys become the protocol lines and nothing else', () => {
  const cases = [
    [['A'], 'char 41'], [['a'], 'char 61'], [[' '], 'char 20'], [['é'], 'char e9'],
    [['€'], 'char 20ac'], [['😀'], 'char 1f600'],
    [['Enter'], 'key enter'], [['Backspace'], 'key backspace'], [['Delete'], 'key delete'],
    [['ArrowLeft'], 'key left'], [['ArrowRight'], 'key right'], [['End'], 'key end'],
    [['End', { ctrlKey: true }], 'key ctrl-end'], [['e', { ctrlKey: true }], 'key ctrl-e'],
    [['E', { ctrlKey: true }], 'key ctrl-e'], [['Insert'], 'key insert'], [['Escape'], 'key esc'],
    [['Tab'], 'key tab'], [['c', { ctrlKey: true }], 'key interrupt'], [['Pause', { ctrlKey: true }], 'key interrupt'],
    [['@', { ctrlKey: true, altKey: true }], 'char 40'],  // AltGr
    [['v', { ctrlKey: true }], null], [['a', { metaKey: true }], null], [['Shift'], null],
    [['F5'], null], [['ArrowUp'], null], [['Home'], null], [['Dead'], null], [['Unidentified'], null],
    [['\u0007'], null], [['\u009b'], null],
  ];
  for (const [[k, mods], line] of cases) assert.equal(key(k, mods), line, `key ${k}`);
});

test('a paste types its characters, line ends as Enter, and drops control characters', () => {
  assert.deepEqual(pasteLines('Ab\r\n1\t\u0007é\n'),
    ['char 41', 'char 62', 'key enter', 'char 31', 'key tab', 'char e9', 'key enter']);
  assert.deepEqual(pasteLines(''), []);
});

const full = (runs, extra = {}) => ({ t: 'screen', w: 80, full: 1, runs, cur: [1, 1, 0], ...extra });

test('a full update draws on a blank screen of its clear colour, changes apply on top', () => {
  const g = createGrid();
  assert.equal(applyUpdate(g, { t: 'screen', w: 80, full: 0, runs: [[1, 1, 7, 'X']], cur: [1, 2, 1] }), false,
    'a change before the first full update');
  assert.ok(applyUpdate(g, full([[1, 1, 94, 'CONCEPT'], [2, 5, 'LAB \u2502\u2588']], { clear: 0x57, cur: [24, 28, 1] })));
  const rows = gridRows(g);
  assert.equal(rows[0].slice(0, 8), 'CONCEPT ');
  assert.equal(rows[1].slice(0, 10), '    LAB \u2502\u2588');
  assert.deepEqual(cellColours(g.cells[0]), { fg: 14, bg: 5, blink: false });
  assert.deepEqual(cellColours(g.cells[80 + 4]), { fg: 14, bg: 5, blink: false }, 'attr carried to the next run');
  assert.deepEqual(cellColours(g.cells[79]), { fg: 7, bg: 5, blink: false }, 'a blank takes the clear colour');
  assert.deepEqual(g.cursor, { row: 24, col: 28, shown: true });

  assert.ok(applyUpdate(g, { t: 'screen', w: 80, full: 0, runs: [[1, 1, 7 + 128, 'c']], cur: [1, 2, 0] }));
  assert.equal(gridRows(g)[0].slice(0, 8), 'cONCEPT ');
  assert.equal(cellColours(g.cells[0]).blink, true);
});

test('a 40-column screen, and runs that would leave the screen are cut there', () => {
  const g = createGrid();
  applyUpdate(g, { t: 'screen', w: 40, full: 1, runs: [[25, 38, 7, 'ABCDEF'], [26, 1, 'no'], [0, 1, 'no']], cur: [99, 99, 1] });
  assert.equal(g.width, 40);
  assert.equal(gridRows(g)[24], ' '.repeat(37) + 'ABC');
  assert.deepEqual(g.cursor, { row: 25, col: 40, shown: true });
  assert.equal(applyUpdate(g, { t: 'screen', w: 80, full: 0, runs: [], cur: [1, 1, 0] }), false, 'width mismatch');
});

test('text that looks like markup is a cell character like any other', () => {
  const g = createGrid();
  applyUpdate(g, full([[1, 1, 7, '<img src=x onerror=alert(1)>']]));
  assert.equal(gridRows(g)[0].slice(0, 28), '<img src=x onerror=alert(1)>');
});

test('malformed updates are left aside', () => {
  for (const bad of [null, {}, { t: 'screen', w: 60, full: 1, runs: [] }, { t: 'screen', w: 80, full: 1 },
                     { t: 'tone', hz: 1760, ms: 400 }]) {
    assert.equal(applyUpdate(createGrid(), bad), false, JSON.stringify(bad));
  }
  const g = createGrid();
  assert.ok(applyUpdate(g, full([['1', 1, 7, 'x'], [1, 1, 7, 5], [1, 1], [2, 1, 7, 'ok']])));
  assert.equal(gridRows(g)[0].trim(), '');
  assert.equal(gridRows(g)[1].slice(0, 2), 'ok');
});

test("a typed key's echo is drawn at the cursor in the last run's colours", () => {
  const g = createGrid();
  assert.equal(applyTyped(g, 'x'), false, 'an echo before the first full update');
  applyUpdate(g, full([[1, 1, 7, 'A'], [24, 1, 91, 'NAME? ']], { cur: [24, 7, 1] }));
  assert.ok(applyTyped(g, 'Jo'));
  assert.equal(gridRows(g)[23].slice(0, 8), 'NAME? Jo');
  assert.deepEqual(cellColours(g.cells[23 * 80 + 6]), { fg: 11, bg: 5, blink: false });
  assert.deepEqual(g.cursor, { row: 24, col: 9, shown: true });
  // A later change without an attribute of its own keeps the last run's.
  applyUpdate(g, { t: 'screen', w: 80, full: 0, runs: [[24, 9, 7, 'e']], cur: [24, 10, 1] });
  assert.ok(applyTyped(g, 'y'));
  assert.deepEqual(cellColours(g.cells[23 * 80 + 9]), { fg: 7, bg: 0, blink: false });
});

// Each short form, as the program writes it, against the whole update of the same change: the
// page ends with the same cells, colours and cursor. The line is "NAME? Joe" on row 24, in
// light cyan on magenta (91), the cursor where the case puts it.
test('the short forms of a line\'s edits draw what the whole update draws', () => {
  const cases = [
    // [what, cursor column before, the short form's line, the whole update's runs and cursor column]
    ['a typed character', 10, '"y"', [[24, 10, 91, 'y']], 11],
    ['a character inserted in the middle', 8, '[8,"Xoe",9]', [[24, 8, 91, 'Xoe']], 9],
    ['Backspace at the end', 10, '[9," ",9]', [[24, 9, 91, ' ']], 9],
    ['Backspace in the middle', 9, '[8,"e ",8]', [[24, 8, 91, 'e ']], 8],
    ['Delete', 8, '[8,"e ",8]', [[24, 8, 91, 'e ']], 8],
    ['Ctrl-End', 8, '[8,"  ",8]', [[24, 8, 91, '  ']], 8],
    ['Left', 10, '9', [], 9],
    ['Right', 8, '9', [], 9],
    ['End', 7, '10', [], 10],
  ];
  const start = (col) => {
    const g = createGrid();
    applyUpdate(g, full([[1, 1, 14, 'TITLE'], [24, 1, 91, 'NAME? Joe']], { clear: 0x57, cur: [24, col, 1] }));
    return g;
  };
  for (const [what, col, line, runs, after] of cases) {
    const viaShort = start(col), viaWhole = start(col);
    assert.ok(applyShort(viaShort, JSON.parse(line)), what);
    assert.ok(applyUpdate(viaWhole, { t: 'screen', w: 80, full: 0, runs, cur: [24, after, 1] }), what);
    assert.deepEqual(viaShort.cells, viaWhole.cells, what);
    assert.deepEqual(viaShort.cursor, viaWhole.cursor, what);
    assert.equal(viaShort.attr, viaWhole.attr, what);
    assert.ok(line.length + 1 <= 30, `${what}: ${line.length + 1} bytes with its line feed`);
  }
});

test('a short form needs a screen, and a malformed one changes nothing', () => {
  const g = createGrid();
  assert.equal(applyShort(g, [1, 'x', 2]), false, 'an edit before the first full update');
  assert.equal(applyShort(g, 5), false, 'a move before the first full update');
  applyUpdate(g, full([[3, 1, 7, 'abc']], { cur: [3, 4, 1] }));
  const before = structuredClone(g);
  for (const bad of [[], [1, 'x'], [0, 'x', 1], [1.5, 'x', 1], ['1', 'x', 1], [1, 2, 1], [1, 'x', '1'],
                     [1, 'x', 1, 1], 2.5, null, {}, true]) {
    assert.equal(applyShort(g, bad), false, JSON.stringify(bad));
    assert.deepEqual(g, before, JSON.stringify(bad));
  }
  // An edit or a move is cut at the row's end, and its cursor kept on the screen.
  assert.ok(applyShort(g, [79, 'XYZ', 99]));
  assert.equal(gridRows(g)[2].slice(78), 'XY');
  assert.deepEqual(g.cursor, { row: 3, col: 80, shown: true });
  assert.ok(applyShort(g, -4));
  assert.deepEqual(g.cursor, { row: 3, col: 1, shown: true });
});
