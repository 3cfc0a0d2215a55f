// Draws the phone's screen from the state the server pushes and sends the user's touches
// and typing back as events. Views are kept by id between states, so a field being typed
// into, a slider being dragged or a page in a frame survive every redraw.
'use strict';

const token = document.querySelector('meta[name="tervane-token"]').content;
const phone = document.getElementById('phone');
const layers = {
  content: document.getElementById('content'),
  navbar: document.getElementById('navbar'),
  tabbar: document.getElementById('tabbar'),
  keyboard: document.getElementById('keyboard'),
  alerts: document.getElementById('alerts'),
};
const connection = document.getElementById('connection');

let state = null;
const elements = new Map(); // view id -> element, for the views of the last state
let seen = new Set();        // view ids drawn by the redraw under way

// ---- Events back to the application ----

// One event at a time, in the order they happened: two requests under way at once may
// be handled in either order, and a field's text sent on Enter must not arrive before
// the start of its editing.
let lastSent = Promise.resolve();

function send(event) {
  lastSent = lastSent.then(() =>
    fetch('/event', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tervane-Token': token },
      body: JSON.stringify(event),
    }).then((reply) => reply.status, () => 0));
  return lastSent;
}

// ---- Small helpers ----

function setFrame(el, frame) {
  const [x, y, w, h] = frame;
  el.style.left = x + 'px';
  el.style.top = y + 'px';
  el.style.width = w + 'px';
  el.style.height = h + 'px';
}

function fontCss(font, fallbackSize) {
  const size = font ? font.size : fallbackSize;
  return (font && font.bold ? 'bold ' : '') + size + 'px Helvetica, Arial, sans-serif';
}

function resourceUrl(name) {
  return '/resources/' + encodeURIComponent(name);
}

function make(tag, className, parent) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (parent) parent.appendChild(el);
  return el;
}

// Puts `children` into `parent` in this order, removing any other element nodes that
// were drawn for views before.
function placeChildren(parent, children) {
  let at = parent.firstChild;
  for (const child of children) {
    if (child !== at) parent.insertBefore(child, at);
    else at = at.nextSibling;
  }
  while (at) {
    const next = at.nextSibling;
    if (at.dataset && at.dataset.id) parent.removeChild(at);
    at = next;
  }
}

// ---- Views ----

function drawView(node) {
  seen.add(node.id);
  let el = elements.get(node.id);
  if (!el || el.dataset.kind !== node.kind) {
    el = create(node);
    elements.set(node.id, el);
  }
  el.node = node;
  el.hidden = node.hidden;
  el.style.opacity = node.alpha;
  el.style.transition = node.animation ? `left ${node.animation}s, top ${node.animation}s` : '';
  setFrame(el, node.frame);
  if (node.background) el.style.backgroundColor = node.background;
  else el.style.removeProperty('background-color');
  update[node.kind] ? update[node.kind](el, node) : null;
  if (node.kind !== 'table') {
    const box = el.querySelector(':scope > .children') || el;
    placeChildren(box, (node.children || []).map(drawView));
  }
  return el;
}

function create(node) {
  const tag = { button: 'button' }[node.kind] || 'div';
  const el = make(tag, 'v ' + node.kind);
  el.dataset.id = node.id;
  el.dataset.kind = node.kind;
  (build[node.kind] || (() => {}))(el);
  return el;
}

// Builds the parts of a view of each kind once, with its handlers.
const build = {
  label(el) {
    make('span', null, el);
  },
  textField(el) {
    const input = make('input', null, el);
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    const clear = make('button', 'clear', el);
    clear.type = 'button';
    clear.tabIndex = -1;
    clear.textContent = '✕';
    clear.setAttribute('aria-label', 'Clear text');
    clear.addEventListener('mousedown', (e) => e.preventDefault()); // the field keeps the focus
    clear.addEventListener('click', (e) => {
      e.stopPropagation();
      input.value = '';
      el.typed = true;
      el.classList.remove('has-text');
    });
    input.addEventListener('click', (e) => e.stopPropagation());
    input.addEventListener('focus', () => {
      el.typed = false;
      el.ended = false;
      if (el.node.secure) input.value = '';
      el.classList.add('editing');
      el.classList.toggle('has-text', input.value !== '');
      if (!el.node.editing) send({ type: 'beginEditing', id: el.node.id });
    });
    input.addEventListener('input', () => {
      el.typed = true;
      el.classList.toggle('has-text', input.value !== '');
    });
    const finish = (type) => {
      if (el.ended) return;
      el.ended = true;
      el.classList.remove('editing');
      const event = { type, id: el.node.id };
      // A secure field's text is never sent to the page: left untouched, it is kept.
      if (!el.node.secure || el.typed) event.text = input.value;
      send(event);
    };
    input.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      finish('return');
      input.blur();
    });
    input.addEventListener('blur', () => finish('endEditing'));
    el.finishEditing = finish;
  },
  button(el) {
    el.type = 'button';
    el.addEventListener('click', (e) => {
      e.stopPropagation();
      send({ type: 'button', id: el.node.id });
    });
  },
  switch(el) {
    el.setAttribute('role', 'switch');
    el.tabIndex = 0;
    make('div', 'track', el);
    make('div', 'knob', el);
    el.addEventListener('click', (e) => {
      e.stopPropagation();
      if (el.node.enabled) send({ type: 'switch', id: el.node.id, on: !el.node.on });
    });
  },
  slider(el) {
    const input = make('input', null, el);
    input.type = 'range';
    input.step = 'any';
    input.addEventListener('click', (e) => e.stopPropagation());
    input.addEventListener('pointerdown', () => { el.dragging = true; });
    input.addEventListener('pointerup', () => { el.dragging = false; });
    const move = () => send({ type: 'slider', id: el.node.id, value: Number(input.value) });
    input.addEventListener('input', () => { if (el.node.continuous) move(); });
    input.addEventListener('change', () => { el.dragging = false; if (!el.node.continuous) move(); });
  },
  image(el) {
    make('img', null, el).alt = '';
  },
  web(el) {
    const frame = make('iframe', null, el);
    frame.setAttribute('sandbox', '');
    frame.setAttribute('referrerpolicy', 'no-referrer');
  },
  activity(el) {
    const gear = make('div', 'gear', el);
    for (let i = 0; i < 12; i++) {
      const spoke = make('i', null, gear);
      spoke.style.transform = `rotate(${i * 30}deg)`;
      spoke.style.opacity = String(0.25 + (0.75 * i) / 11);
    }
    make('div', 'children', el);
  },
  table(el) {
    make('div', 'content', el);
  },
  cell(el) {
    make('img', 'cellimage', el).alt = '';
    make('div', 'celltext', el);
    make('div', 'children', el);
  },
};

// Brings a view of each kind up to date with its node.
const update = {
  label(el, node) {
    const span = el.firstChild;
    span.textContent = node.text ?? '';
    span.style.textAlign = node.align;
    el.style.font = fontCss(node.font, 17);
    el.style.color = node.color;
    const wraps = node.wrap === 'word' && node.lines !== 1;
    el.classList.toggle('word', wraps);
    el.classList.toggle('tail', !wraps);
    span.style.display = node.lines > 1 ? '-webkit-box' : '';
    span.style.webkitLineClamp = node.lines > 1 ? String(node.lines) : '';
    span.style.webkitBoxOrient = node.lines > 1 ? 'vertical' : '';
    span.style.overflow = node.lines > 1 ? 'hidden' : '';
  },
  textField(el, node) {
    const input = el.querySelector('input');
    el.style.font = fontCss(node.font, 17);
    input.disabled = !node.enabled;
    input.type = node.secure ? 'password' : 'text';
    input.inputMode = node.keyboard === 'numbersAndPunctuation' ? 'decimal' : 'text';
    input.enterKeyHint = node.returnKey === 'done' ? 'done' : 'enter';
    el.classList.toggle('clearable', node.clearButton === 'whileEditing');
    el.querySelector('.clear').hidden = node.clearButton !== 'whileEditing';
    const focused = document.activeElement === input;
    if (!focused) input.value = node.secure ? '•'.repeat(node.textLength) : node.text;
    else if (!node.editing && el.seenEditing) {
      // Editing was ended by the application: close the keyboard here too.
      el.ended = true;
      input.blur();
    }
    el.seenEditing = node.editing;
  },
  button(el, node) {
    el.textContent = node.title ?? '';
    el.disabled = !node.enabled;
  },
  switch(el, node) {
    el.classList.toggle('on', node.on);
    el.setAttribute('aria-checked', String(node.on));
    el.querySelector('.track').textContent = node.on ? 'ON' : 'OFF';
    el.style.opacity = node.enabled ? node.alpha : 0.5 * node.alpha;
  },
  slider(el, node) {
    const input = el.firstChild;
    input.min = node.min;
    input.max = node.max;
    input.disabled = !node.enabled;
    if (!el.dragging) input.value = node.value;
  },
  image(el, node) {
    const img = el.firstChild;
    const src = node.image ? resourceUrl(node.image) : '';
    if (img.getAttribute('src') !== src) img.setAttribute('src', src);
    img.hidden = !node.image;
  },
  web(el, node) {
    const frame = el.firstChild;
    if (node.resource) {
      const src = resourceUrl(node.resource);
      if (frame.getAttribute('src') !== src) {
        frame.removeAttribute('srcdoc');
        frame.setAttribute('src', src);
      }
    } else if (frame.srcdoc !== (node.html ?? '')) {
      frame.removeAttribute('src');
      frame.srcdoc = node.html ?? '';
    }
  },
  activity(el, node) {
    const size = node.style === 'whiteLarge' ? 37 : 20;
    const gear = el.querySelector('.gear');
    gear.style.width = gear.style.height = size + 'px';
    gear.style.marginLeft = gear.style.marginTop = -size / 2 + 'px';
    gear.hidden = !node.animating;
    el.classList.toggle('gray', node.style === 'gray');
  },
  table(el, node) {
    el.classList.toggle('grouped', node.style === 'grouped');
    el.classList.toggle('plain', node.style !== 'grouped');
    const content = el.firstChild;
    content.style.height = node.contentHeight + 'px';
    const parts = [];
    node.sections.forEach((section, s) => {
      if (section.header !== null) {
        const key = `${node.id}:h${s}`;
        let header = elements.get(key);
        if (!header) {
          header = make('div', 'header');
          header.dataset.id = key;
          elements.set(key, header);
        }
        seen.add(key);
        header.textContent = section.header;
        setFrame(header, section.headerFrame);
        parts.push(header);
      }
      section.rows.forEach((row, r) => {
        if (!row.cell) return;
        const cell = drawView(row.cell);
        cell.classList.toggle('first', r === 0);
        cell.classList.toggle('last', r === section.rows.length - 1);
        cell.row = { table: node.id, section: row.section, row: row.row };
        parts.push(cell);
      });
    });
    // Views placed over the table (the scan's busy indicator) come after the rows, so on top.
    for (const child of node.children || []) parts.push(drawView(child));
    placeChildren(content, parts);
  },
  cell(el, node) {
    el.classList.toggle('clear', node.clearBackground);
    const img = el.querySelector('.cellimage');
    img.hidden = !node.image;
    if (node.image && img.getAttribute('src') !== resourceUrl(node.image)) img.src = resourceUrl(node.image);
    const text = el.querySelector('.celltext');
    text.textContent = node.text ?? '';
    text.style.left = node.image ? '76px' : '10px';
    if (!el.selectable) {
      el.selectable = true;
      el.addEventListener('click', () => {
        if (!el.row) return;
        const active = document.activeElement;
        if (active && active.tagName === 'INPUT') active.blur();
        send({ type: 'selectRow', id: el.row.table, section: el.row.section, row: el.row.row });
      });
    }
  },
};

// ---- Bars, keyboard and alerts ----

function barButton(bar, side) {
  const button = make('button', `barbutton bar ${side} ${bar.style}`);
  button.type = 'button';
  if (bar.system === 'refresh') {
    button.classList.add('system');
    button.textContent = '⟳';
    button.setAttribute('aria-label', 'Refresh');
  } else {
    button.textContent = bar.title ?? '';
  }
  button.addEventListener('click', () => send({ type: 'barButton', id: bar.id }));
  return button;
}

// Redraws an element's contents only when what it shows has changed, so buttons under
// the pointer are not replaced needlessly.
function redrawWhenChanged(el, data, draw) {
  const key = JSON.stringify(data);
  if (el.drawn === key) return;
  el.drawn = key;
  el.replaceChildren();
  if (data) draw(data);
}

function drawNavigationBar(bar) {
  const el = layers.navbar;
  el.hidden = !bar;
  if (bar) setFrame(el, bar.frame);
  redrawWhenChanged(el, bar, () => {
    make('div', 'title', el).textContent = bar.title ?? '';
    if (bar.left) el.appendChild(barButton(bar.left, 'left'));
    else if (bar.back) {
      const back = make('button', 'barbutton bar left back', el);
      back.type = 'button';
      back.textContent = bar.back.title;
      back.addEventListener('click', () => send({ type: 'back' }));
    }
    if (bar.right) el.appendChild(barButton(bar.right, 'right'));
  });
}

function drawTabBar(bar) {
  const el = layers.tabbar;
  el.hidden = !bar;
  if (bar) setFrame(el, bar.frame);
  redrawWhenChanged(el, bar, () => {
    for (const item of bar.items) {
      const tab = make('button', 'tab', el);
      tab.type = 'button';
      tab.classList.toggle('selected', item.index === bar.selected);
      tab.setAttribute('aria-selected', String(item.index === bar.selected));
      if (item.image) make('img', null, tab).src = resourceUrl(item.image);
      make('span', null, tab).textContent = item.title ?? '';
      tab.addEventListener('click', () => send({ type: 'tab', index: item.index }));
    }
  });
}

function drawAlert(alerts) {
  const el = layers.alerts;
  const alert = alerts.length ? alerts[alerts.length - 1] : null;
  el.hidden = !alert;
  redrawWhenChanged(el, alert, () => {
    const box = make('div', 'alert', el);
    box.setAttribute('role', 'alertdialog');
    if (alert.title !== null) make('h2', null, box).textContent = alert.title;
    if (alert.message !== null) make('p', null, box).textContent = alert.message;
    const buttons = make('div', 'buttons', box);
    for (const button of alert.buttons) {
      const b = make('button', button.cancel ? 'cancel' : '', buttons);
      b.type = 'button';
      b.textContent = button.title;
      b.addEventListener('click', () => send({ type: 'alertButton', id: alert.id, index: button.index }));
    }
  });
}

function editingField() {
  const id = state && state.firstResponder;
  return id === null || id === undefined ? null : elements.get(id);
}

layers.keyboard.querySelector('.key-done').addEventListener('mousedown', (e) => {
  e.preventDefault(); // the field keeps the focus until it has sent its text
  const field = editingField();
  if (!field || !field.finishEditing) return;
  field.finishEditing('return');
  field.querySelector('input').blur();
});

// ---- The whole screen ----

function draw(next) {
  state = next;
  seen = new Set();
  const content = next.content ? [drawView(next.content)] : [];
  placeChildren(layers.content, content);
  for (const [id, el] of elements) {
    if (!seen.has(id)) {
      el.remove();
      elements.delete(id);
    }
  }
  drawNavigationBar(next.navigationBar);
  drawTabBar(next.tabBar);
  layers.keyboard.hidden = next.firstResponder === null || next.firstResponder === undefined;
  drawAlert(next.alerts || []);
  phone.dataset.version = next.version;
}

function tickClock() {
  const now = new Date();
  phone.querySelector('.clock').textContent =
    now.getHours() + ':' + String(now.getMinutes()).padStart(2, '0');
}

function connect() {
  const stream = new EventSource('/events');
  stream.addEventListener('state', (message) => {
    draw(JSON.parse(message.data));
    connection.textContent = 'Connected';
    connection.classList.add('live');
  });
  stream.addEventListener('error', () => {
    connection.textContent = 'Connection lost; retrying…';
    connection.classList.remove('live');
  });
}

tickClock();
setInterval(tickClock, 10000);
connect();
