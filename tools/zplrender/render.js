#!/usr/bin/env node
// Pictures of ZPL labels: one printer job in, one PNG per label out.
//
//   node render.js [--dpi N] [--size WxH] IN.zpl OUT.png
//
// --dpi   the printer's resolution: 203 (default), 300 or 600 (any 100-1200; Zebra heads have a
//         whole number of dots per millimetre, so 203 is 8 dots/mm, 300 is 12, 600 is 24)
// --size  the label stock in millimetres, WxH (default 101.6x152.4, 4 x 6 inches, the demo box
//         label); an "in" suffix gives inches (4x6in)
//
// A job holding several labels (^XA ... ^XZ more than once) gives OUT.png, OUT-2.png, ... The
// picture is as many dots as the stock holds at that resolution (812 x 1219 for 4 x 6 inches at
// 203 dpi). Each file appears whole (written aside, then renamed). The written paths are printed,
// one a line.
//
// Exit codes: 0 pictures written, 1 the renderer failed on this job, 2 bad arguments or input,
// 3 the renderer package is not installed (scripts/setup installs it).
"use strict";
const fs = require("node:fs");
const path = require("node:path");

function usage(msg) {
  process.stderr.write(`render.js: ${msg}\nusage: node render.js [--dpi N] [--size WxH[in]] IN.zpl OUT.png\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const opt = { dpi: 203, size: "101.6x152.4", files: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--dpi" || a === "--size") {
      if (i + 1 >= argv.length) usage(`${a} needs a value`);
      opt[a.slice(2)] = argv[++i];
    } else if (a.startsWith("--dpi=")) opt.dpi = a.slice(6);
    else if (a.startsWith("--size=")) opt.size = a.slice(7);
    else if (a.startsWith("--")) usage(`unknown option ${a}`);
    else opt.files.push(a);
  }
  if (opt.files.length !== 2) usage("needs IN.zpl and OUT.png");
  const dpi = Number(opt.dpi);
  if (!Number.isFinite(dpi) || dpi < 100 || dpi > 1200) usage(`--dpi ${opt.dpi}: a resolution of 100-1200`);
  const m = /^\s*(\d+(?:\.\d+)?)\s*x\s*(\d+(?:\.\d+)?)\s*(mm|in)?\s*$/i.exec(String(opt.size));
  if (!m) usage(`--size ${opt.size}: WxH in millimetres, or WxHin in inches`);
  const unit = (m[3] || "mm").toLowerCase() === "in" ? 25.4 : 1;
  const widthMm = Number(m[1]) * unit;
  const heightMm = Number(m[2]) * unit;
  if (!(widthMm >= 5 && widthMm <= 400 && heightMm >= 5 && heightMm <= 2000))
    usage(`--size ${opt.size}: 5-400 mm wide and 5-2000 mm long`);
  return { dpmm: Math.round(dpi / 25.4), widthMm, heightMm, input: opt.files[0], output: opt.files[1] };
}

function outputName(output, i) {
  if (i === 0) return output;
  const ext = path.extname(output);
  return `${output.slice(0, output.length - ext.length)}-${i + 1}${ext || ".png"}`;
}

async function main() {
  const opt = parseArgs(process.argv.slice(2));
  let zpl;
  try {
    // A job that selects UTF-8 (^CI28, as the station's labels do) is text in UTF-8; any other
    // job is read a byte a character (Latin-1), as the printer's default code page reads it.
    const bytes = fs.readFileSync(opt.input);
    const latin1 = bytes.toString("latin1");
    zpl = /\^CI28/i.test(latin1) ? bytes.toString("utf8") : latin1;
  } catch (e) {
    usage(`cannot read ${opt.input}: ${e.message}`);
  }
  if (!/\^XA/i.test(zpl)) usage(`${opt.input} holds no ZPL label (no ^XA)`);

  let api;
  try {
    ({ api } = await require("zpl-renderer-js").ready);
  } catch (e) {
    process.stderr.write(`render.js: the renderer is not installed (run scripts/setup): ${e.message}\n`);
    process.exit(3);
  }
  // The renderer rounds the stock up to whole dots; asking for a hair less than the dots that fit
  // gives exactly those dots.
  const dotsW = Math.floor(opt.widthMm * opt.dpmm + 1e-6);
  const dotsH = Math.floor(opt.heightMm * opt.dpmm + 1e-6);
  let labels;
  try {
    labels = await api.zplToBase64MultipleAsync(zpl, (dotsW - 0.25) / opt.dpmm, (dotsH - 0.25) / opt.dpmm, opt.dpmm);
  } catch (e) {
    process.stderr.write(`render.js: cannot render ${opt.input}: ${e && e.message ? e.message : e}\n`);
    process.exit(1);
  }
  if (!labels || labels.length === 0) {
    process.stderr.write(`render.js: ${opt.input}: no label rendered\n`);
    process.exit(1);
  }
  for (let i = 0; i < labels.length; i++) {
    const name = outputName(opt.output, i);
    const aside = `${name}.${process.pid}.tmp`;
    try {
      fs.writeFileSync(aside, Buffer.from(labels[i], "base64"));
      fs.renameSync(aside, name);
    } catch (e) {
      try { fs.unlinkSync(aside); } catch (_) { /* never written */ }
      process.stderr.write(`render.js: cannot write ${name}: ${e.message}\n`);
      process.exit(2);
    }
    process.stdout.write(`${name}\n`);
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`render.js: ${e && e.stack ? e.stack : e}\n`);
    process.exit(1);
  },
);
