// One page-driver request for the desktop shell scripts:
//   node drive.mjs <socket> <window label> <script>
// prints the script's value as JSON; on an error, prints it on stderr and ends with status 1.
import { drive } from "./desktop-program.mjs";

const [socket, label, script] = process.argv.slice(2);
try {
  console.log(JSON.stringify(await drive(socket, label, script)));
} catch (err) {
  console.error(err.message);
  process.exit(1);
}
