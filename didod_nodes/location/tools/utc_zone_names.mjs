// Looks up the IANA time-zone name at the centre of every cell of the UTC offset raster
// (4500 columns of 0.08 degrees from longitude -168.08443, 3298 Miller-projected rows from the
// south pole), with the npm package geo-tz installed by hand into a folder of its own:
//
//   npm install --prefix /tmp/geotz geo-tz
//   node utc_zone_names.mjs /tmp/geotz OUT_PREFIX [FIRST_COLUMN END_COLUMN]
//
// Writes OUT_PREFIX.names.json (the distinct names, in order of first use) and OUT_PREFIX.idx
// (one little-endian uint16 per cell, column-major: the index of the cell's name). A cell where
// geo-tz finds no zone gets the nautical zone of its longitude, "UTC+round(longitude / 15)".
// make_utc_offset_map.py turns the names into the raster.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

const COLUMNS = 4500;
const ROWS = 3298;
const WEST = -168.08443;
const CELL = 0.08;
const ROW_SCALE = 894.867923649741;       // ROWS / (2 ln tan(0.45 pi))
const ROW_OFFSET = 1.842730034701113;     // ln tan(0.45 pi)

const [geoTzDir, outPrefix, firstArg, endArg] = process.argv.slice(2);
if (!geoTzDir || !outPrefix) {
    console.error('usage: node utc_zone_names.mjs GEO_TZ_FOLDER OUT_PREFIX [FIRST_COLUMN END_COLUMN]');
    process.exit(2);
}
const first = firstArg === undefined ? 0 : Number(firstArg);
const end = endArg === undefined ? COLUMNS : Number(endArg);
const require = createRequire(path.join(path.resolve(geoTzDir), 'package.json'));
const { find } = require('geo-tz');

// The latitude (degrees) whose Miller row coordinate is y, the inverse of
// row = (ln tan(pi/4 + 0.4 phi) + ROW_OFFSET) * ROW_SCALE.
function rowLatitude(y) {
    const m = y / ROW_SCALE - ROW_OFFSET;
    return (Math.atan(Math.exp(m)) - Math.PI / 4) * (450 / Math.PI);
}

function nauticalZone(longitude) {
    const hours = Math.round(longitude / 15);
    return hours === 0 ? 'UTC' : `UTC${hours > 0 ? '+' : '-'}${Math.abs(hours)}`;
}

const latitudes = new Float64Array(ROWS);
for (let row = 0; row < ROWS; ++row) latitudes[row] = Math.max(-90, Math.min(90, rowLatitude(row + 0.5)));

const names = [];
const nameIndex = new Map();
const cells = new Uint16Array((end - first) * ROWS);
const started = Date.now();
for (let column = first; column < end; ++column) {
    let longitude = WEST + (column + 0.5) * CELL;
    if (longitude > 180) longitude -= 360;
    for (let row = 0; row < ROWS; ++row) {
        const found = find(latitudes[row], longitude);
        const name = found.length > 0 ? found[0] : nauticalZone(longitude);
        let index = nameIndex.get(name);
        if (index === undefined) {
            index = names.length;
            names.push(name);
            nameIndex.set(name, index);
        }
        cells[(column - first) * ROWS + row] = index;
    }
    if ((column - first) % 100 === 99)
        console.error(`columns ${first}..${column} done, ${((Date.now() - started) / 1000).toFixed(0)} s`);
}
writeFileSync(`${outPrefix}.names.json`, JSON.stringify(names));
writeFileSync(`${outPrefix}.idx`, Buffer.from(cells.buffer));
