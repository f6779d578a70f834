// The screen: a grid of 25 rows of 40 or 80 cells kept from the program's updates, and its
// drawing on a canvas. Text is drawn as pixels only; nothing received ever becomes markup.

export const ROWS = 25;

// The page's two palettes: each colour number's shade as a foreground (0 to 15) and as a
// background (0 to 7). The colour palette is the display's own, but for the shades that
// would leave text hard to read: light blue as text is a little lighter, so that it stands
// out from black. The monochrome one shows brightness alone: dark, normal and bright text,
// any background but black a dark grey, so that text stays readable on it. Every pair of
// colours the programs use keeps a contrast of at least 4.5:1 in both (see page_test.mjs).
export const PALETTES = {
  colour: {
    fg: ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
         '#555555', '#7070ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'],
    bg: ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa'],
  },
  monochrome: {
    fg: ['#000000', '#aaaaaa', '#aaaaaa', '#aaaaaa', '#aaaaaa', '#aaaaaa', '#aaaaaa', '#aaaaaa',
         '#555555', '#ffffff', '#ffffff', '#ffffff', '#ffffff', '#ffffff', '#ffffff', '#ffffff'],
    bg: ['#000000', '#2e2e2e', '#2e2e2e', '#2e2e2e', '#2e2e2e', '#2e2e2e', '#2e2e2e', '#2e2e2e'],
  },
};

// The contrast of two shades ("#rrggbb"), as WCAG reckons it: from 1 to 21.
export function contrast(a, b) {
  const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const luminance = (hex) => {
    const n = parseInt(hex.slice(1), 16);
    return 0.2126 * linear((n >> 16) / 255) + 0.7152 * linear(((n >> 8) & 255) / 255) +
           0.0722 * linear((n & 255) / 255);
  };
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

const DEFAULT_ATTR = 7;  // light grey on black

export function createGrid(width = 80) {
  // attr: the attribute of the last run received, which a typed key's echo is drawn in.
  const grid = { width, cells: [], cursor: { row: 1, col: 1, shown: false }, needFull: true, attr: DEFAULT_ATTR };
  clearGrid(grid, width, DEFAULT_ATTR);
  return grid;
}

function clearGrid(grid, width, attr) {
  grid.width = width;
  grid.cells = Array.from({ length: ROWS * width }, () => ({ ch: ' ', attr }));
}

const isInt = (v) => Number.isInteger(v);

// Applies one screen update; false when it is not one this grid can take. Until a full
// update has come (after connecting or reconnecting), changes alone are left aside: they
// would be drawn on a screen the page does not have.
export function applyUpdate(grid, msg) {
  if (!msg || msg.t !== 'screen' || (msg.w !== 40 && msg.w !== 80) || !Array.isArray(msg.runs)) return false;
  if (msg.full === 1) {
    const clear = isInt(msg.clear) && msg.clear >= 0 && msg.clear < 256 ? msg.clear : DEFAULT_ATTR;
    clearGrid(grid, msg.w, clear);
    grid.needFull = false;
  } else if (grid.needFull || msg.w !== grid.width) {
    return false;
  }
  let attr = grid.attr;
  for (const run of msg.runs) {
    if (!Array.isArray(run) || run.length < 3 || run.length > 4) continue;
    const [row, col] = run;
    if (run.length === 4) attr = run[2];
    const text = run[run.length - 1];
    if (!isInt(row) || !isInt(col) || !isInt(attr) || typeof text !== 'string') continue;
    if (row < 1 || row > ROWS || col < 1) continue;
    let c = col;
    for (const ch of text) {
      if (c > grid.width) break;
      grid.cells[(row - 1) * grid.width + (c - 1)] = { ch, attr: attr & 0xff };
      c++;
    }
    grid.attr = attr & 0xff;
  }
  if (Array.isArray(msg.cur) && msg.cur.length === 3 && msg.cur.every(isInt)) {
    grid.cursor = {
      row: Math.min(Math.max(msg.cur[0], 1), ROWS),
      col: Math.min(Math.max(msg.cur[1], 1), grid.width),
      shown: msg.cur[2] === 1,
    };
  }
  return true;
}

// Applies a typed key's echo: its characters at the cursor, in the attribute of the last run,
// the cursor moving on along the row. False when there is no screen to draw it on.
export function applyTyped(grid, text) {
  if (typeof text !== 'string' || grid.needFull) return false;
  const row = grid.cursor.row;
  let col = grid.cursor.col;
  for (const ch of text) {
    if (col > grid.width) break;
    grid.cells[(row - 1) * grid.width + (col - 1)] = { ch, attr: grid.attr };
    col++;
  }
  grid.cursor = { row, col: Math.min(col, grid.width), shown: grid.cursor.shown };
  return true;
}

const toColumn = (grid, col) => Math.min(Math.max(col, 1), grid.width);

// Applies a row edit, [col, text, cursor]: the text from that column of the cursor's row in
// the attribute of the last run, then the cursor to its column on that row. False when it is
// not one, or there is no screen to draw it on.
export function applyEdit(grid, edit) {
  if (!Array.isArray(edit) || edit.length !== 3 || grid.needFull) return false;
  const [first, text, cursor] = edit;
  if (!isInt(first) || first < 1 || typeof text !== 'string' || !isInt(cursor)) return false;
  const row = grid.cursor.row;
  let col = first;
  for (const ch of text) {
    if (col > grid.width) break;
    grid.cells[(row - 1) * grid.width + (col - 1)] = { ch, attr: grid.attr };
    col++;
  }
  grid.cursor = { row, col: toColumn(grid, cursor), shown: grid.cursor.shown };
  return true;
}

// Applies a cursor move: the cursor to this column of its row.
export function applyMove(grid, col) {
  if (!isInt(col) || grid.needFull) return false;
  grid.cursor = { row: grid.cursor.row, col: toColumn(grid, col), shown: grid.cursor.shown };
  return true;
}

// Applies one of the short forms of a line's edit, told apart by their JSON type: a string
// (a typed key's echo), an array (a row edit) or a number (a cursor move).
export function applyShort(grid, msg) {
  if (typeof msg === 'string') return applyTyped(grid, msg);
  if (Array.isArray(msg)) return applyEdit(grid, msg);
  if (typeof msg === 'number') return applyMove(grid, msg);
  return false;
}

// The grid's rows as text, for tests and for reading the screen aloud.
export function gridRows(grid) {
  const rows = [];
  for (let r = 0; r < ROWS; r++)
    rows.push(grid.cells.slice(r * grid.width, (r + 1) * grid.width).map((c) => c.ch).join(''));
  return rows;
}

export function cellColours(cell) {
  return { fg: cell.attr & 15, bg: (cell.attr >> 4) & 7, blink: (cell.attr & 128) !== 0 };
}

// The screen is 640 x 400 of the display's own pixels: 8 x 16 for each of 80 columns, and
// twice as wide for each of 40, as a 40-column display drew them.
export const SCREEN_W = 640;
export const SCREEN_H = 400;

// The drawing characters as shapes on a cell of w x h pixels, lines one display pixel thick.
const SHAPES = {
  '\u2502': (d) => [[d.cx, 0, d.lx, d.h]],
  '\u2500': (d) => [[0, d.cy, d.w, d.ly]],
  '\u2524': (d) => [[d.cx, 0, d.lx, d.h], [0, d.cy, d.cx, d.ly]],
  '\u2514': (d) => [[d.cx, 0, d.lx, d.cy + d.ly], [d.cx, d.cy, d.w - d.cx, d.ly]],
  '\u2518': (d) => [[d.cx, 0, d.lx, d.cy + d.ly], [0, d.cy, d.cx + d.lx, d.ly]],
  '\u2588': (d) => [[0, 0, d.w, d.h]],
  '\u2584': (d) => [[0, d.h / 2, d.w, d.h / 2]],
};

export function createRenderer(canvas) {
  const ctx = canvas.getContext('2d');

  function drawCell(x, y, w, h, cell, palette, blinkOn) {
    const { fg, bg, blink } = cellColours(cell);
    ctx.fillStyle = palette.bg[bg];
    ctx.fillRect(x, y, w, h);
    if (cell.ch === ' ' || (blink && !blinkOn)) return;
    ctx.fillStyle = palette.fg[fg];
    const lx = Math.max(1, Math.round(w / 8)), ly = Math.max(1, Math.round(h / 16));
    const shape = SHAPES[cell.ch];
    if (shape) {
      const d = { w, h, lx, ly, cx: Math.floor((w - lx) / 2), cy: Math.floor((h - ly) / 2) };
      for (const [rx, ry, rw, rh] of shape(d)) ctx.fillRect(x + rx, y + ry, rw, rh);
      return;
    }
    if (cell.ch === '\u2591') {  // light shade: a quarter of the dots lit
      for (let j = 0; j < 8; j++)
        for (let i = j % 2; i < 4; i += 2) ctx.fillRect(x + (i * w) / 4, y + (j * h) / 8, w / 8, h / 16);
      return;
    }
    // Glyphs are squeezed or stretched to the cell, so a 40-column screen has wide letters.
    const size = h * 0.8;
    ctx.font = `${size}px "DejaVu Sans Mono", "Consolas", monospace`;
    const advance = ctx.measureText('M').width || size * 0.6;
    ctx.setTransform((w * 0.92) / advance, 0, 0, 1, x + w / 2, y + h * 0.54);
    ctx.fillText(cell.ch, 0, 0);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  // Draws the whole grid; blinkOn says whether blinking cells and the cursor are lit now.
  function draw(grid, palette, blinkOn) {
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    const w = canvas.width / grid.width, h = canvas.height / ROWS;
    for (let r = 0; r < ROWS; r++)
      for (let c = 0; c < grid.width; c++) {
        const x = Math.round(c * w), y = Math.round(r * h);
        const cw = Math.round((c + 1) * w) - x, ch = Math.round((r + 1) * h) - y;
        drawCell(x, y, cw, ch, grid.cells[r * grid.width + c], palette, blinkOn);
      }
    const cur = grid.cursor;
    if (cur.shown && blinkOn) {
      const cell = grid.cells[(cur.row - 1) * grid.width + (cur.col - 1)];
      ctx.fillStyle = palette.fg[cell ? cell.attr & 15 : 7];
      const x = Math.round((cur.col - 1) * w), y = Math.round((cur.row - 1) * h);
      const ly = Math.max(2, Math.round(h / 8));
      ctx.fillRect(x, y + Math.round(h) - ly - 1, Math.round(w), ly);
    }
  }

  // Sizes the canvas to the largest 640:400 box the area holds, in device pixels; returns its
  // size in CSS pixels.
  function fit(area) {
    const scale = Math.min(area.clientWidth / SCREEN_W, area.clientHeight / SCREEN_H);
    const cssW = Math.max(1, Math.floor(SCREEN_W * scale)), cssH = Math.max(1, Math.floor(SCREEN_H * scale));
    const dpr = window.devicePixelRatio || 1;
    canvas.style.width = cssW + 'px';
    canvas.style.height = cssH + 'px';
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    return { width: cssW, height: cssH };
  }

  return { draw, fit };
}
