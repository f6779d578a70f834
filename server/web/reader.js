// The screen read aloud: what a screen adds since the student last heard it. Pure functions,
// so they can be tested anywhere.

// The rows of now that are new since before (both arrays of 25 row texts): each row that
// changed and is not blank, without its trailing blanks, in screen order. A student's own
// typing is not news: the page folds each echo into before as it comes (see foldRow).
export function screenNews(before, now) {
  const news = [];
  for (let r = 0; r < now.length; r++) {
    const text = now[r].replace(/\s+$/u, '');
    if (text && now[r] !== before[r]) news.push(text);
  }
  return news;
}

// before with one row taken from now: the row a student is typing on, so that the answer
// being typed is not read out again as the screen's news.
export function foldRow(before, now, row) {
  const folded = before.slice();
  if (row >= 1 && row <= now.length) folded[row - 1] = now[row - 1];
  return folded;
}

// The prompt and the answer being typed: the cursor's row up to its last character.
export function cursorRowText(rows, cursor) {
  const row = rows[cursor.row - 1];
  return row === undefined ? '' : row.replace(/\s+$/u, '');
}
