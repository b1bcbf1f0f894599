// pdf.js ships its worker module without type declarations; it is only run.
declare module "pdfjs-dist/build/pdf.worker.min.mjs";
