// Writes the reference colour schemes that tst_colorscheme compares the C++
// engine against. Run once by hand (see README.md); neither the tests nor CI
// run it.
//
//   node make-fixture.mjs <node_modules folder> > ../../tests/widgets/fixtures/colorschemes.json

import { createRequire, register } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const modules = process.argv[2];
if (!modules) {
  console.error('usage: node make-fixture.mjs <folder holding node_modules/@material/material-color-utilities>');
  process.exit(2);
}
const pkgDir = path.join(path.resolve(modules), 'node_modules', '@material', 'material-color-utilities');
const require = createRequire(path.join(pkgDir, 'package.json'));
const version = require('./package.json').version;
if (version !== '0.4.0') {
  console.error(`expected @material/material-color-utilities 0.4.0, found ${version}`);
  process.exit(2);
}
// Some of the package's modules import siblings without the ".js" ending,
// which Node's module loader refuses; add it for them.
register('data:text/javascript,' + encodeURIComponent(`
export async function resolve(specifier, context, next) {
  try { return await next(specifier, context); }
  catch (e) {
    if (e.code === 'ERR_MODULE_NOT_FOUND' && specifier.startsWith('.') && !specifier.endsWith('.js'))
      return next(specifier + '.js', context);
    throw e;
  }
}`));
const m = await import(pathToFileURL(path.join(pkgDir, 'index.js')).href);

// The seven default theme colours, the extremes, and hues that exercise the
// disliked-yellow fix, the rotated-hue tables and the hue wrap at 360.
const seeds = [
  0xFF795548, 0xFFD8C0C3, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, 0xFF1976D2, 0xFF665390,
  0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF4285F4, 0xFF8A7A00, 0xFFE91E63,
];

// In the order the settings list them.
const variants = {
  tonalSpot: m.SchemeTonalSpot,
  fidelity: m.SchemeFidelity,
  monochrome: m.SchemeMonochrome,
  neutral: m.SchemeNeutral,
  vibrant: m.SchemeVibrant,
  expressive: m.SchemeExpressive,
  content: m.SchemeContent,
  rainbow: m.SchemeRainbow,
  fruitSalad: m.SchemeFruitSalad,
};

const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'primaryFixed', 'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'secondaryFixed', 'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'tertiaryFixed', 'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer',
  'surfaceContainerHigh', 'surfaceContainerHighest',
  'surfaceVariant', 'onSurfaceVariant', 'outline', 'outlineVariant',
  'shadow', 'scrim', 'inverseSurface', 'onInverseSurface', 'inversePrimary', 'surfaceTint',
];
const colors = new m.MaterialDynamicColors();
const getters = {
  onInverseSurface: () => colors.inverseOnSurface(),
};
const hex = (argb) => (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

// The application uses the standard contrast (0); a few seeds also at the
// other levels so that the contrast curves are checked too.
const cases = [];
for (const seed of seeds) {
  for (const contrast of [0]) cases.push({ seed, contrast });
}
for (const seed of [0xFF1976D2, 0xFFFFFF00, 0xFF665390]) {
  for (const contrast of [-1, -0.5, 0.5, 1]) cases.push({ seed, contrast });
}

const schemes = [];
for (const { seed, contrast } of cases) {
  for (const [name, Scheme] of Object.entries(variants)) {
    for (const dark of [false, true]) {
      const scheme = new Scheme(m.Hct.fromInt(seed), dark, contrast);
      const values = roles.map((role) => hex((getters[role] ? getters[role]() : colors[role]()).getArgb(scheme)));
      schemes.push({ seed: hex(seed), variant: name, dark, contrast, colors: values });
    }
  }
}

const out = { generator: `@material/material-color-utilities ${version}`, roles, schemes };
// One scheme per line keeps the file reviewable.
process.stdout.write('{\n');
process.stdout.write(`  "generator": ${JSON.stringify(out.generator)},\n`);
process.stdout.write(`  "roles": ${JSON.stringify(roles)},\n`);
process.stdout.write('  "schemes": [\n');
process.stdout.write(schemes.map((s) => '    ' + JSON.stringify(s)).join(',\n'));
process.stdout.write('\n  ]\n}\n');
