'use strict';
// The page of the Lumvera service: a card per thermostat, kept current by the event
// stream; admins also get the zone editor, "set clock" and "read now".

const api = '/api/v1';
const statusText = {
  ok: 'rendben', silent: 'nem válaszol', 'bad-reply': 'hibás válasz', busy: 'foglalt',
  'port-error': 'porthiba', unknown: 'még nincs kiolvasva',
};
const fields = ['day.from', 'day.on', 'day.off', 'night.from', 'night.on', 'night.off'];
const cards = new Map();  // id -> {el, state, points, dirty:Set}
let me = null;
let events = null;
let again = null;  // the timer of the next try at a refused event stream

const $ = (sel, root = document) => root.querySelector(sel);

async function call(method, path, body) {
  const init = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const r = await fetch(api + path, init);
  let data = null;
  if (r.status !== 204) {
    try { data = await r.json(); } catch (e) { data = null; }
  }
  return { status: r.status, data };
}

function two(n) { return String(n).padStart(2, '0'); }
function hms(d) { return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`; }
function minutesOf(t) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(t || '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}
function deg(v) { return v === undefined || v === null ? '–' : `${String(v).replace('.', ',')} °C`; }
function seconds(v) { return `${v > 0 ? '+' : ''}${String(v).replace('.', ',')}`; }
// An offset of more than a minute and a half reads better in hours and minutes.
function offsetText(low, high) {
  const mid = (low + high) / 2;
  if (Math.abs(mid) <= 90) return low === high ? `${seconds(low)} mp` : `${seconds(low)} … ${seconds(high)} mp`;
  const whole = Math.round(Math.abs(mid));
  const h = Math.floor(whole / 3600), m = Math.floor((whole % 3600) / 60), sec = whole % 60;
  const parts = [h ? `${h} óra` : '', m ? `${m} perc` : '', sec && !h ? `${sec} mp` : ''].filter(Boolean);
  return `${mid > 0 ? '+' : '−'}${parts.join(' ')} (±${Math.ceil((high - low) / 2)} mp)`;
}

function showLogin(message) {
  me = null;
  if (events) { events.close(); events = null; }
  clearTimeout(again);
  cards.clear();
  $('#devices').replaceChildren();
  $('#who').hidden = true;
  $('#connection').hidden = true;
  $('#login').hidden = false;
  $('#login-error').textContent = message || '';
  $('#login-user').focus();
}

async function showSite(who) {
  me = who;
  $('#login').hidden = true;
  $('#who').hidden = false;
  $('#who-name').textContent = `${who.user} (${who.role === 'admin' ? 'admin' : 'megtekintő'})`;
  const r = await call('GET', '/devices');
  if (r.status === 401) return showLogin('A munkamenet lejárt: lépjen be újra.');
  if (r.status !== 200) return;
  for (const d of r.data) update(d);
  follow();
}

function follow() {
  events = new EventSource(api + '/events');
  events.addEventListener('state', (e) => update(JSON.parse(e.data)));
  events.addEventListener('removed', (e) => {
    const id = JSON.parse(e.data).id;
    const c = cards.get(id);
    if (c) { c.el.remove(); cards.delete(id); }
  });
  events.addEventListener('open', () => { $('#connection').hidden = true; });
  events.addEventListener('error', async () => {
    const line = $('#connection');
    line.textContent = 'A kapcsolat megszakadt, újrakapcsolódás…';
    line.hidden = false;
    if (events && events.readyState === EventSource.CLOSED) {
      const r = await call('GET', '/session');
      // Still logged in: the server refused the stream (too many open); try again as the
      // browser would after a broken one, not at once and for ever.
      if (r.status === 200 && r.data && r.data.user) { events = null; again = setTimeout(follow, 3000); } else showLogin('A munkamenet lejárt: lépjen be újra.');
    }
  });
}

function card(id) {
  let c = cards.get(id);
  if (c) return c;
  const el = $('#card').content.firstElementChild.cloneNode(true);
  el.dataset.device = id;
  c = { el, state: null, points: [], dirty: new Set(), lastPoll: null };
  cards.set(id, c);
  $('#devices').append(el);
  const form = $('.editor', el);
  if (me && me.role === 'admin') {
    form.hidden = false;
    for (const input of form.querySelectorAll('input')) {
      input.id = `${id}-${input.name}`;
      input.addEventListener('input', () => { c.dirty.add(input.name); judge(c); });
    }
    form.addEventListener('submit', (e) => { e.preventDefault(); send(c); });
    $('.set-clock', el).addEventListener('click', () => order(c, 'clock', 'Az óra beállítva.'));
    $('.read-now', el).addEventListener('click', () => order(c, 'refresh', 'Kiolvasva.'));
  }
  call('GET', `/devices/${encodeURIComponent(id)}/clock-offsets`).then((r) => {
    if (r.status === 200) { c.points = r.data.points; chart(c); }
  });
  return c;
}

function update(d) {
  const c = card(d.id);
  c.state = d;
  const el = c.el;
  $('.name', el).textContent = d.name || d.id;
  const s = $('.status', el);
  s.textContent = statusText[d.status] || d.status;
  s.className = `status ${d.status === 'ok' ? 'ok' : d.status === 'unknown' ? '' : 'fault'}`;
  $('.reason', el).textContent = d.status === 'ok' ? '' : (d.reason || '');
  if (d.polled_at && d.polled_at !== c.lastPoll && d.clock_offset_seconds) {
    const at = Date.parse(d.polled_at) / 1000;
    const [low, high] = d.clock_offset_seconds;
    const last = c.points[c.points.length - 1];
    if (last && Math.floor(last.at / 300) === Math.floor(at / 300)) {
      last.at = at; last.low = Math.min(last.low, low); last.high = Math.max(last.high, high);
    } else c.points.push({ at, low, high });
    c.points = c.points.filter((p) => p.at > at - 86400);
  }
  c.lastPoll = d.polled_at;
  day(c);
  chart(c);
  clocks(c);
  fill(c);
}

function day(c) {
  const d = c.state;
  const bar = $('.bar', c.el);
  bar.replaceChildren();
  const box = $('.day', c.el);
  if (!d.day || !d.night) {
    box.setAttribute('aria-label', 'A zónák még nem ismertek');
    $('.zones', c.el).textContent = 'A zónák a mikrogép első kiolvasása után látszanak.';
    return;
  }
  const from = minutesOf(d.day.from), to = minutesOf(d.night.from);
  const seg = (a, b) => {
    const s = document.createElement('div');
    s.className = 'seg';
    s.style.left = `${(a / 1440) * 100}%`;
    s.style.width = `${((b - a) / 1440) * 100}%`;
    bar.append(s);
  };
  if (from !== null && to !== null) {
    if (from <= to) seg(from, to); else { seg(from, 1440); seg(0, to); }
  }
  const now = new Date();
  const mark = document.createElement('div');
  mark.className = 'now';
  mark.style.left = `${((now.getHours() * 60 + now.getMinutes()) / 1440) * 100}%`;
  bar.append(mark);
  box.setAttribute('aria-label', `Nappali zóna ${d.day.from}-tól, éjjeli zóna ${d.night.from}-tól`);
  const z = $('.zones', c.el);
  z.replaceChildren();
  const part = (cls, label, zone) => {
    const b = document.createElement('span');
    b.className = cls;
    b.textContent = label;
    z.append(b, ` ${zone.from}–${zone.to}: be ${deg(zone.on)}, ki ${deg(zone.off)}`);
  };
  part('sun', 'Nappal', d.day);
  z.append(document.createElement('br'));
  part('moon', 'Éjjel', d.night);
}

function chart(c) {
  const svg = $('.chart svg', c.el);
  const ns = 'http://www.w3.org/2000/svg';
  svg.replaceChildren();
  const now = Date.now() / 1000;
  let span = 5;
  for (const p of c.points) span = Math.max(span, Math.abs(p.low), Math.abs(p.high));
  const y = (v) => 30 - (v / span) * 27;
  const zero = document.createElementNS(ns, 'line');
  zero.setAttribute('class', 'zero');
  zero.setAttribute('x1', '0'); zero.setAttribute('x2', '240');
  zero.setAttribute('y1', '30'); zero.setAttribute('y2', '30');
  svg.append(zero);
  for (const p of c.points) {
    const x = Math.min(238, ((p.at - (now - 86400)) / 86400) * 240);
    if (x < 0) continue;
    const r = document.createElementNS(ns, 'rect');
    r.setAttribute('class', 'band');
    r.setAttribute('x', x.toFixed(1));
    r.setAttribute('width', '2');
    r.setAttribute('y', y(p.high).toFixed(1));
    r.setAttribute('height', Math.max(0.8, y(p.low) - y(p.high)).toFixed(1));
    svg.append(r);
  }
  $('.chart figcaption', c.el).textContent =
    `Az óra eltérése az elmúlt 24 órában (±${Math.round(span)} mp)`;
}

function clocks(c) {
  const d = c.state;
  if (!d) return;
  const now = new Date();
  $('.pc-clock', c.el).textContent = hms(now);
  const off = d.clock_offset_seconds;
  if (off) {
    const mid = (off[0] + off[1]) / 2;
    $('.device-clock', c.el).textContent = hms(new Date(now.getTime() + mid * 1000));
    $('.offset', c.el).textContent = offsetText(off[0], off[1]);
  } else {
    $('.device-clock', c.el).textContent = d.clock ? `${d.clock} (kiolvasáskor)` : '–';
    $('.offset', c.el).textContent = '–';
  }
}

// The editor's fields follow the device, except those being edited.
function fill(c) {
  if (!me || me.role !== 'admin' || !c.state.day) return;
  for (const name of fields) {
    if (c.dirty.has(name)) continue;
    const [zone, key] = name.split('.');
    const v = c.state[zone][key];
    $(`input[name="${name}"]`, c.el).value = typeof v === 'number' ? String(v).replace('.', ',') : v;
  }
  if (c.dirty.size === 0) judge(c);
}

// The change the edited fields ask for, or the reason it cannot be read.
function change(c) {
  const body = {};
  for (const name of c.dirty) {
    const [zone, key] = name.split('.');
    const text = $(`input[name="${name}"]`, c.el).value.trim();
    let value = text;
    if (key !== 'from') {
      value = Number(text.replace(',', '.'));
      if (text === '' || !Number.isFinite(value)) return { error: `${zone === 'day' ? 'Nappali' : 'Éjjeli'} ${key === 'on' ? 'be' : 'ki'}: szám kell` };
    }
    (body[zone] = body[zone] || {})[key] = value;
  }
  return { body };
}

let judging = 0;
async function judge(c) {
  const verdict = $('.verdict', c.el);
  const send = $('.send', c.el);
  const asked = change(c);
  const ticket = ++judging;
  if (asked.error) {
    verdict.textContent = asked.error;
    verdict.className = 'verdict bad';
    send.disabled = true;
    return;
  }
  if (Object.keys(asked.body).length === 0) {
    verdict.textContent = '';
    verdict.className = 'verdict';
    send.disabled = true;
    return;
  }
  const r = await call('POST', `/devices/${encodeURIComponent(c.state.id)}/check`, asked.body);
  if (ticket !== judging) return;
  if (r.status === 200 && r.data.ok) {
    verdict.textContent = 'A beállítás elfogadható.';
    verdict.className = 'verdict good';
    send.disabled = false;
  } else {
    verdict.textContent = (r.data && r.data.error) || 'A beállítás nem ellenőrizhető.';
    verdict.className = 'verdict bad';
    send.disabled = true;
  }
}

function answer(c, ok, text) {
  const a = $('.answer', c.el);
  a.textContent = text;
  a.className = `answer ${ok ? 'good' : 'bad'}`;
}

async function send(c) {
  const asked = change(c);
  if (asked.error || Object.keys(asked.body).length === 0) return;
  const buttons = c.el.querySelectorAll('.buttons button');
  buttons.forEach((b) => { b.disabled = true; });
  answer(c, true, 'Küldés…');
  const r = await call('PATCH', `/devices/${encodeURIComponent(c.state.id)}`, asked.body);
  buttons.forEach((b) => { b.disabled = false; });
  if (r.status === 200) {
    c.dirty.clear();
    answer(c, true, 'A mikrogép átvette a beállítást.');
    fill(c);
  } else {
    answer(c, false, (r.data && r.data.error) || `Hiba (${r.status})`);
    judge(c);
  }
}

async function order(c, what, done) {
  const buttons = c.el.querySelectorAll('.buttons button');
  buttons.forEach((b) => { b.disabled = true; });
  answer(c, true, 'Folyamatban…');
  const r = await call('POST', `/devices/${encodeURIComponent(c.state.id)}/${what}`);
  buttons.forEach((b) => { b.disabled = false; });
  if (r.status === 200) answer(c, true, done); else answer(c, false, (r.data && r.data.error) || `Hiba (${r.status})`);
  judge(c);
}

async function start() {
  $('#login').addEventListener('submit', async (e) => {
    e.preventDefault();
    const form = e.target;
    const r = await call('POST', '/session', { user: form.user.value, password: form.password.value });
    form.password.value = '';
    if (r.status === 200) showSite(r.data);
    else $('#login-error').textContent = (r.data && r.data.error) || `Hiba (${r.status})`;
  });
  $('#logout').addEventListener('click', async () => {
    await call('DELETE', '/session');
    showLogin('');
  });
  setInterval(() => { for (const c of cards.values()) clocks(c); }, 1000);
  const r = await call('GET', '/session');
  if (r.status === 200 && r.data && r.data.user) showSite(r.data); else showLogin('');
}

start();
