const DAY_MS = 86_400_000;
/** The range of times a Date can hold. */
const MAX_TIME_MS = 8.64e15;
const SLOTS = 8192;
/** A day number no time reaches (Dates span about ±100,000,000 days). */
const NO_DAY = -(2 ** 31);

/**
 * Local calendar fields of epoch-millisecond times, for lists of 100,000
 * items: a Date per item costs more than the whole budget, so the zone
 * offset is asked once per UTC day the list touches (and per item only on
 * days when the offset changes), and the fields come from the local day
 * number by arithmetic. The result equals Date's local getters.
 */
export class LocalDayReader {
  // Direct-mapped caches (a slot per day number modulo their size): cheaper
  // than a Map, and 22 years of days fit without a clash.
  /** UTC day -> offset to local time in ms, or NaN when the offset changes during that day. */
  private readonly offsetDay = new Int32Array(SLOTS).fill(NO_DAY);
  private readonly offsetMs = new Float64Array(SLOTS);
  /** Local day -> its year, and its month * 100 + day. */
  private readonly fieldsDay = new Int32Array(SLOTS).fill(NO_DAY);
  private readonly fieldsYear = new Int32Array(SLOTS);
  private readonly fieldsMonthDay = new Int32Array(SLOTS);
  private lastLocalDay = NaN;
  year = 0;
  /** 1 to 12. */
  month = 0;
  day = 0;

  /**
   * Reads the local day of `ms`: 0 when it is no valid date, 1 when it lies
   * on the same local day as the previous valid read, 2 otherwise.
   */
  read(ms: number): 0 | 1 | 2 {
    if (!(ms >= -MAX_TIME_MS && ms <= MAX_TIME_MS)) return 0;
    const utcDay = Math.floor(ms / DAY_MS);
    const slot = utcDay & (SLOTS - 1);
    if (this.offsetDay[slot] !== utcDay) {
      const start = offsetAt(utcDay * DAY_MS);
      this.offsetDay[slot] = utcDay;
      this.offsetMs[slot] = start === offsetAt((utcDay + 1) * DAY_MS) ? start : NaN;
    }
    let offset = this.offsetMs[slot];
    if (Number.isNaN(offset)) offset = offsetAt(ms);
    const localDay = Math.floor((ms + offset) / DAY_MS);
    if (localDay === this.lastLocalDay) return 1;
    this.lastLocalDay = localDay;
    const fieldSlot = localDay & (SLOTS - 1);
    if (this.fieldsDay[fieldSlot] !== localDay) {
      civilFromDays(localDay, this);
      this.fieldsDay[fieldSlot] = localDay;
      this.fieldsYear[fieldSlot] = this.year;
      this.fieldsMonthDay[fieldSlot] = this.month * 100 + this.day;
    } else {
      const monthDay = this.fieldsMonthDay[fieldSlot];
      this.year = this.fieldsYear[fieldSlot];
      this.month = Math.floor(monthDay / 100);
      this.day = monthDay % 100;
    }
    return 2;
  }
}

/** Local time minus UTC at `ms`, in whole ms; 0 past the end of the Date range. */
function offsetAt(ms: number): number {
  const minutes = new Date(ms).getTimezoneOffset();
  return Number.isNaN(minutes) ? 0 : -Math.round(minutes * 60_000);
}

/** Proleptic Gregorian year, month and day of a day number counted from 1970-01-01. */
function civilFromDays(days: number, out: { year: number; month: number; day: number }): void {
  const z = days + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const month = mp < 10 ? mp + 3 : mp - 9;
  out.year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.month = month;
  out.day = doy - Math.floor((153 * mp + 2) / 5) + 1;
}

/** Local midnight of a calendar day; `day` may run past the month's end. Years below 100 stay as given. */
export function localDate(year: number, month: number, day: number): Date {
  const d = new Date(2000, 0, 1);
  d.setFullYear(year, month - 1, day);
  return d;
}
