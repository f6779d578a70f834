// The page's own logic under Node: keys as protocol lines, and screen updates into the grid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { editingKeyLine, isInterrupt, textLines } from '../web/keys.js';
import { cursorRowText, foldRow, screenNews } from '../web/reader.js';
import { PALETTES, applyShort, applyTyped, applyUpdate, cellColours, contrast, createGrid, gridRows } from '../web/screen.js';

const press = (k, mods = {}) => ({ key: k, ctrlKey: false, altKey: false, metaKey: false, shiftKey: false, ...mods });

test('editing keys become the protocol lines; characters and the page\'s own keys do not', () => {
  const cases = [
    [['Enter'], 'key enter'], [['Backspace'], 'key backspace'], [['Delete'], 'key delete'],
    [['ArrowLeft'], 'key left'], [['ArrowRight'], 'key right'], [['End'], 'key end'],
    [['End', { ctrlKey: true }], 'key ctrl-end'], [['e', { ctrlKey: true }], 'key ctrl-e'],
    [['E', { ctrlKey: true }], 'key ctrl-e'], [['Insert'], 'key insert'], [['Escape'], 'key esc'],
    [['Tab'], 'key tab'],
    // The keys the line editor refuses go as what they are, for its warning sound.
    [['ArrowUp'], 'key up'], [['ArrowDown'], 'key down'], [['Home'], 'key home'],
    [['PageUp'], 'key pageup'], [['PageDown'], 'key pagedown'], [['F1'], 'key f1'], [['F12'], 'key f12'],
    // Characters come as text, not as key presses.
    [['A'], null], [['a'], null], [[' '], null], [['é'], null], [['@', { ctrlKey: true, altKey: true }], null],
    // Shift+Tab leaves the screen; the browser's and the system's own shortcuts stay theirs.
    [['Tab', { shiftKey: true }], null], [['v', { ctrlKey: true }], null], [['a', { metaKey: true }], null],
    [['ArrowLeft', { altKey: true }], null], [['F13'], null], [['Shift'], null], [['Dead'], null],
    [['Unidentified'], null], [['constructor'], null], [['toString'], null],
  ];
  for (const [[k, mods], line] of cases) assert.equal(editingKeyLine(press(k, mods)), line, `key ${k} ${JSON.stringify(mods)}`);
});

test('the interrupt keys are told apart, so that the page can ask first', () => {
  for (const [k, mods, yes] of [['c', { ctrlKey: true }, true], ['C', { ctrlKey: true }, true],
                               ['Pause', {}, true], ['Cancel', { ctrlKey: true }, true],
                               ['c', {}, false], ['c', { ctrlKey: true, altKey: true }, false],
                               ['c', { metaKey: true }, false], ['e', { ctrlKey: true }, false]])
    assert.equal(isInterrupt(press(k, mods)), yes, `${k} ${JSON.stringify(mods)}`);
});

test('text types its characters, each once: line ends as Enter, tabs as Tab, no control characters', () => {
  assert.deepEqual(textLines('Ab\r\n1\t\u0007é\n'),
    ['char 41', 'char 62', 'key enter', 'char 31', 'key tab', 'char e9', 'key enter']);
  assert.deepEqual(textLines('Zoë Ångström'),
    ['char 5a', 'char 6f', 'char eb', 'char 20', 'char c5', 'char 6e', 'char 67', 'char 73', 'char 74',
     'char 72', 'char f6', 'char 6d']);
  assert.deepEqual(textLines('€😀\u009b\u007f'), ['char 20ac', 'char 1f600']);
  assert.deepEqual(textLines(''), []);
});

// The colour pairs the programs draw with: [foreground, background, where]. Each must stay
// readable in both of the page's palettes, at the contrast WCAG asks of text (4.5:1).
const PAIRS_USED = [
  [7, 0, 'every program on a monochrome display, and the menu\'s choice lines'],
  [13, 0, 'the menu\'s and forecast\'s text on a colour display'],
  [10, 0, 'the menu\'s title, forecast\'s first series'],
  [9, 0, 'forecast\'s second series and its report'],
  [11, 5, 'conlab\'s and DESIGN\'s text'],
  [15, 5, 'conlab\'s frames and DESIGN\'s title'],
  [10, 5, 'conlab\'s plotted products'],
];

test('every colour pair the programs use reads at 4.5:1 or more in both palettes', () => {
  assert.equal(contrast('#ffffff', '#000000').toFixed(1), '21.0');
  assert.equal(contrast('#777777', '#ffffff').toFixed(2), '4.48');
  assert.equal(contrast('#5555ff', '#000000').toFixed(2), '4.13', 'the display\'s own light blue falls short');
  for (const [name, palette] of Object.entries(PALETTES)) {
    for (const [fg, bg, where] of PAIRS_USED) {
      const ratio = contrast(palette.fg[fg], palette.bg[bg]);
      assert.ok(ratio >= 4.5, `${name}: ${fg} on ${bg} (${where}) is ${ratio.toFixed(2)}:1`);
    }
    // A blinking cell is drawn in its colours or not at all: the same pairs.
    assert.equal(palette.fg.length, 16, name);
    assert.equal(palette.bg.length, 8, name);
  }
});

test('what a screen adds is read out, not the whole screen again nor the student\'s typing', () => {
  const blank = Array(25).fill(' '.repeat(80));
  const put = (rows, r, text) => { const copy = rows.slice(); copy[r - 1] = text.padEnd(80); return copy; };
  const first = put(put(blank, 1, 'CONCEPT TESTING'), 24, 'NAME? ');
  assert.deepEqual(screenNews(blank, first), ['CONCEPT TESTING', 'NAME?']);
  assert.deepEqual(screenNews(first, first), []);
  // The answer typed on row 24 is folded in as it is echoed; what comes after Enter is news.
  const typed = put(first, 24, 'NAME? Joe');
  const heard = foldRow(first, typed, 24);
  assert.deepEqual(screenNews(heard, typed), []);
  const next = put(put(typed, 25, 'EASE OF USE (1-7)? '), 1, '');
  assert.deepEqual(screenNews(heard, next), ['EASE OF USE (1-7)?'], 'a row that went blank is not read');
  assert.equal(cursorRowText(typed, { row: 24, col: 10 }), 'NAME? Joe');
  assert.equal(cursorRowText(typed, { row: 26, col: 1 }), '');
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
