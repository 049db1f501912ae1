import { dailyDate, dailyName, shiftDaily } from '../lib/templates';

/** Above a daily note: the day before, today and the day after (each created from the daily template when missing). */
export default function DailyBar({ name, onOpen }: { name: string; onOpen(name: string): void }) {
  if (!dailyDate(name)) return null;
  const today = dailyName(new Date());
  return (
    <nav className="daily-bar" aria-label="Daily notes">
      <button type="button" onClick={() => onOpen(shiftDaily(name, -1)!)}>
        ← Previous day
      </button>
      <button type="button" disabled={name === today} onClick={() => onOpen(today)}>
        Today
      </button>
      <button type="button" onClick={() => onOpen(shiftDaily(name, 1)!)}>
        Next day →
      </button>
    </nav>
  );
}
